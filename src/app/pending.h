#pragma once

// The few services of lower components that the program entry needs and that
// are still being written. Each function here forwards to its owner once the
// owner lands; until then it does the least that keeps the entry honest
// (failing to connect as when nothing runs).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace app::pending {}  // namespace app::pending

namespace store {
class StoreHandle;
struct TodoItem;
}  // namespace store
