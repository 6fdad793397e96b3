#pragma once
// Moved; kept while other changes catch up.
#include "model/rclone_settings.h"
