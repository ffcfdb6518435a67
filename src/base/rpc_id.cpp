/*
 * Picks the id an answer carries by JSON type; `is_number_integer` covers unsigned integers too.
 */
#include "base/rpc_id.h"

namespace base {

bool request_id_echoes(const Json& id) { return id.is_string() || id.is_null() || id.is_number_integer(); }

Json answer_id(const Json& id) { return request_id_echoes(id) ? id : Json(nullptr); }

}  // namespace base
