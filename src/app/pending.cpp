#include "app/pending.h"

#include <cstdio>

#include "store/records.h"
#include "store/sqlite.h"

namespace app::pending {}  // namespace app::pending
