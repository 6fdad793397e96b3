#pragma once

#include <QCoro/QCoroTask>

#include <optional>

#include "model/mount_options.h"

// The mount types and option defaults of the selected daemon, fetched again
// at every selection. The mount dialog copies them and never edits these.
class MountController {
public:
    static MountController& instance();

    // Fetches the set again. Throws json_field::JsonTypeError when the
    // daemon's answer does not read; the held set stays then.
    QCoro::Task<void> init();
    QCoro::Task<void> fetchMountOptions();

    // Nothing until a daemon has answered; an empty answer keeps the set of
    // a daemon selected earlier.
    const std::optional<MountOptions>& mountOptions() const { return _mountOptions; }

private:
    std::optional<MountOptions> _mountOptions;
};
