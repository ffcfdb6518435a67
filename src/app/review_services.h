#pragma once

// What the chats read and store of reviewing agents' replies, over the
// review component: the claim, walkthrough and explanation readers, and the
// taking of a review answer into its round's findings.

#include <memory>

#include "agent/thread/chat_thread.h"
#include "store/handle.h"

namespace app {

std::shared_ptr<const agent::ReviewAnswers> program_review_answers();
std::shared_ptr<agent::ReviewTaker> program_review_taker(const store::StoreHandle& store);

}  // namespace app
