#pragma once

#include "controller/connection_controller.h"

// Screens watch the process's one ConnectionController through this name;
// it is the same object as ConnectionController::instance().
namespace connection_controller_provider {

ConnectionController& connectionControllerProvider();

}  // namespace connection_controller_provider
