#pragma once

// The card of a review round in a chat's transcript: its verdict, its open
// findings and its buttons. The card never acts on a click itself: each
// button and finding row hands its event to the chat that owns the card,
// which passes it on as its own event.

#include <cstddef>

#include "agent/notes/review_card.h"
#include "agent/records/thread_entry.h"
#include "agent/thread/chat_thread.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace agent::entry_view {

gui::Element review_card_view(const runtime::Entity<ChatThread>& thread, std::size_t index, const ReviewEntry& entry,
                              gui::Window& window, runtime::App& app);

// Passes one event of a card on as the chat's event; nothing once the chat is gone.
void pass_card_event(const runtime::WeakEntity<ChatThread>& thread, ReviewCardEvent event, runtime::App& app);

}  // namespace agent::entry_view
