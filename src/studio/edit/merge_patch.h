#pragma once

#include "base/json.h"

namespace studio {

// Lays `patch` over `target` as a JSON merge patch: a patch that is no object
// replaces the target; an object's null members remove, its other members
// merge one by one, and an array replaces whole. Members already in the
// target keep their places; new ones are appended in the patch's order.
void merge_patch(base::Json& target, const base::Json& patch);

}  // namespace studio
