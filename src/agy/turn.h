#pragma once

#include "agy/session.h"
#include "agy/state.h"
#include "agy/translate.h"
#include "base/error.h"
#include "base/json.h"

namespace agy {

// Runs one turn of a session: makes sure agy runs with the session's current
// options (starting it again to continue the conversation when they
// changed), writes the user message, forwards every translated update to the
// client as it comes, and returns how the turn ended. A turn whose agy
// stopped fails with the stop message, unless the session was cancelled.
// `skip` runs agy with every permission.
[[nodiscard]] base::Result<TurnOutcome> run_agy_turn(AgySession& session, AdapterState& state,
                                                     const base::Json& content, bool skip);

}  // namespace agy
