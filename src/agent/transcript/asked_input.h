#pragma once

// An agent's question in the transcript (and in the approval inbox): a
// permission question answered by one of its choices, or a form answered
// with its fields or skipped. While it waits the card shows everything the
// agent sent; once answered it shrinks to a line with the answer.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/permission_request.h"
#include "agent/reply/reply.h"
#include "agent/transcript/chat_document.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace agent::entry_view {

// Where a card drawn in a chat stands in the chat's selection document, so
// that a selection runs across its texts as across the chat's others; a
// card drawn elsewhere stands in none.
struct CardPlace {
    std::shared_ptr<const ChatDocument> document = nullptr;
    std::size_t entry = 0;
};

// The plan of a mode switch is drawn by its reply view when the chat has
// made one (at the card's place), as plain text until then.
gui::Element asked_input_card(const runtime::Entity<PermissionRequest>& request, gui::Window& window, runtime::App& app,
                              const std::optional<runtime::Entity<Reply>>& plan_view = std::nullopt,
                              const CardPlace& place = {});
// `scope` starts every element id, so that a request drawn twice in one
// window (the inbox beside its chat) keeps its two sets of ids apart.
gui::Element permission_choices(const runtime::Entity<PermissionRequest>& request,
                                const std::vector<PermissionChoice>& choices, gui::Window& window,
                                std::string_view scope = {});
// What a waiting permission question asks and its answers: the detail the
// agent sent, whole and wrapped wherever a line must break, and the choices
// after it, so that Allow is reached past the detail's last line. A question
// too long to draw tells its length and offers its refusals and a copy of
// the whole, never Allow.
gui::Element permission_question(const runtime::Entity<PermissionRequest>& request, gui::Window& window,
                                 runtime::App& app, std::string_view scope = {}, const CardPlace& place = {});
// The title as a question draws it: hidden characters written out, and
// only its start when the question is too long to draw.
std::string shown_question_title(const PermissionRequest& shown);
gui::Element answer_form(const runtime::Entity<PermissionRequest>& request, const AgentForm& form, gui::Window& window,
                         runtime::App& app, std::string_view scope = {});
// The answered form's one-line summary.
std::string answered_form_summary(const AgentForm& form);

// Opens "Your answer" for a field; OK stores the trimmed text (and sends a
// one-question form at once).
void open_answer_dialog(const runtime::Entity<PermissionRequest>& request, std::size_t field, std::string typed,
                        bool submit_after, gui::Window& window);

}  // namespace agent::entry_view
