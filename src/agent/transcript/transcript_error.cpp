/*
 * Gives every transcript error kind the same domain string, ignoring its value.
 */
#include "agent/transcript/transcript_error.h"

namespace agent {

std::string_view error_domain(TranscriptErrorKind) { return "agent.transcript"; }

}  // namespace agent
