/*
 * Forwards to ConnectionController::instance(), so both names reach one object.
 */
#include "controller/provider/connection_controller_provider.h"

namespace connection_controller_provider {

ConnectionController& connectionControllerProvider()
{
    return ConnectionController::instance();
}

}  // namespace connection_controller_provider
