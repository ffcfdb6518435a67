#pragma once

// What a zone gives at an instant and at a wall-clock time, as the date
// library's records; for the sources of this component only, which are
// built with the date library's own settings.

#include <date/tz.h>

#include "utils/unix_time.h"

namespace utils {

// The zone must be set.
date::sys_info zone_info(const Zone& zone, date::sys_seconds at);
// A time in a gap or a fold has the earlier instant first.
date::local_info zone_info(const Zone& zone, date::local_seconds at);
date::local_seconds zone_to_local(const Zone& zone, date::sys_seconds at);

}  // namespace utils
