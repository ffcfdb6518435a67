#pragma once

// The card of a folder's always-allowed Claude Code rules, shown in a dialog:
// the local rules, each with a button that takes it back, then the project's.

#include <filesystem>

#include "agent/setup/claude_rules.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace agent {

struct RulesCard {
    RulesView rules;

    gui::Element render(gui::Window& window, runtime::Context<RulesCard>& cx);
    gui::Element rule_row(gui::Window& window, runtime::Context<RulesCard>& cx, std::size_t index,
                          const ClaudeRule& rule);
};

// Reads the folder's rules and opens the card in the window's dialog layer.
runtime::Entity<RulesCard> open_rules_card(gui::Window& window, runtime::App& app, std::filesystem::path folder);

}  // namespace agent
