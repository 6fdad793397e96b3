#pragma once

#include <QSignalSpy>

#include <optional>

#include "controller/connection_controller.h"
#include "model/connection_info.h"

namespace test_support {

// Selects `connection` and waits for the selection's own version check, so
// that what a test does next does not race it. The check's verdict; none
// when it did not come within `timeoutMs`.
inline std::optional<bool> selectConnection(const ConnectionInfo& connection, int timeoutMs = 10000)
{
    ConnectionController& controller = ConnectionController::instance();
    QSignalSpy checked(&controller, &ConnectionController::selectionChecked);
    controller.setSelectedConnection(connection);
    if (checked.isEmpty() && !checked.wait(timeoutMs))
        return std::nullopt;
    return checked.first().first().toBool();
}

}  // namespace test_support
