#pragma once

// Cline's provider lives with the connection, which starts Cline with it.
#include "agent/connection/cline_provider.h"
