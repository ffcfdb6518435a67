#pragma once

// Antigravity's agent keeps one SQLite database per conversation whose
// `steps` hold protobuf-encoded blobs. Only the user's inputs and the
// agent's replies are taken out, read straight from the wire format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli_sessions/cli_transcript.h"

namespace agent {

// The first length-delimited field of that number, as a view into the message.
std::optional<std::string_view> proto_find_field(std::string_view message, std::uint64_t number);
// The trimmed UTF-8 text of field `inner` inside field `outer`; none when empty.
std::optional<std::string> proto_nested_text(std::string_view message, std::uint64_t outer, std::uint64_t inner);

std::optional<std::vector<CliTurn>> read_antigravity_steps(const CliSessionQuery& query);

}  // namespace agent
