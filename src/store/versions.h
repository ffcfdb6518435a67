#pragma once

// What tells a reader that the database changed.

#include <cstdint>
#include <optional>

#include "store/handle.h"

namespace store {

// Any thread: moves whenever the database changed, by any write of this
// program or another's; none when it cannot be told. Read on the calling
// thread's reader, so that it never waits on the writer.
std::optional<std::int64_t> data_version(const StoreHandle& store);

}  // namespace store
