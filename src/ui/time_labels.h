#pragma once

// How long ago something happened, for lists and cards: in words
// ("5 minutes ago") or as a compact stamp ("5m", "Tue", "Mar 5"). Both read
// the clock they are given on every call.

#include <cstdint>
#include <string>

#include "runtime/clock.h"

namespace ui {

// `seconds` since 1970; a time in the future is "just now".
std::string relative_time_label(const runtime::Clock& clock, std::int64_t seconds);
// `ms` since 1970; empty for an instant outside the years -9999 to 9999.
// Older than a day it names the weekday or the date in the local time zone.
std::string short_date_label(const runtime::Clock& clock, std::int64_t ms);

}  // namespace ui
