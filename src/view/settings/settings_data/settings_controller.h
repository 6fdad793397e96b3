#pragma once
// Moved; kept while other changes catch up.
#include "controller/settings_controller.h"
