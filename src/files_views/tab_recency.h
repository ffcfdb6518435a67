#pragma once

// The order the files tool's documents were in front, so that closing one
// brings forward the one that was in front before it.

#include <vector>

#include "runtime/entity.h"

namespace workspace {

// Least recent first: `id` moves to the end.
void note_recent(std::vector<runtime::EntityId>& recency, runtime::EntityId id);

}  // namespace workspace
