#pragma once
// Moved; kept while other changes catch up.
#include "model/settings_state.h"
