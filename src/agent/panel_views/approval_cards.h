#pragma once

// The questions that wait for the user in every chat of every workspace, as
// cards for the inbox: where each comes from, what it asks, and the same
// answer buttons or form that its chat shows. Both act on the one request
// entity, so the first answer wins wherever it is given.

#include <cstddef>
#include <string_view>
#include <vector>

#include "agent/records/permission_request.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace agent {

// What starts every element id of the inbox's cards, apart from the ids the
// chat gives the same request.
inline constexpr std::string_view approval_scope = "inbox-";

// The number of questions that wait, for the inbox's count.
std::size_t approval_count(runtime::App& app);

// One card per question that waits, oldest first. The view that draws them
// is drawn again when a question is added or answered and when a form's
// picks or texts change, without observing anything itself.
std::vector<gui::Element> approval_cards(gui::Window& window, runtime::App& app);

// The card of one request.
gui::Element approval_card(const runtime::Entity<PermissionRequest>& request, gui::Window& window, runtime::App& app);

}  // namespace agent
