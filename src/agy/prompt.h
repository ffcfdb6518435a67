#pragma once

#include <span>
#include <string>
#include <string_view>

#include "agy/session.h"
#include "agy/state.h"
#include "agy/translate.h"
#include "base/error.h"
#include "base/json.h"

namespace agy {

// The body of "session/prompt": runs the turn, asks the client about actions
// agy was refused, runs the rest of the turn again with every permission when
// the user allows, and answers with the stop reason.
[[nodiscard]] base::Result<base::Json> run_prompt_turn(AgySession& session, AdapterState& state,
                                                       const base::Json& prompt);

// agy's input items for the prompt's content blocks; blocks agy cannot take
// are left out.
base::Json prompt_items(const base::Json& prompt);

// The path shown for an attached file's URI.
std::string file_uri_to_path(std::string_view uri);

std::string join_actions(std::span<const std::string> actions);

// The "session/request_permission" params for a turn that ended with refused actions.
base::Json permission_params(std::string_view session_id, const TurnOutcome& outcome);

}  // namespace agy
