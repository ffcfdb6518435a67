/*
 * The domain string is the same for every ReplyErrorKind; the argument is ignored.
 */
#include "agent/reply/reply_error.h"

namespace agent {

std::string_view error_domain(ReplyErrorKind) { return "agent.reply"; }

}  // namespace agent
