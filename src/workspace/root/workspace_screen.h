#pragma once

// The screen moved to its own area; older includes of this header still build.
#include "workspace/screen/workspace_screen.h"
