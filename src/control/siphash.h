#pragma once

// The endpoints' names are SipHash-1-3 of their keys.

#include "base/siphash.h"

namespace control {

using base::siphash;
using base::siphash13;

}  // namespace control
