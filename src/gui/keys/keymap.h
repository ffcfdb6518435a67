#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "gui/keys/action.h"
#include "gui/keys/key_context.h"
#include "gui/keys/keystroke.h"

namespace gui {

// A keystroke sequence bound to an action where a predicate on the key
// contexts holds (everywhere without one). A binding without an action
// unbinds: it hides the bindings of the same keystrokes that it outranks.
struct KeyBinding {
    std::vector<Keystroke> keystrokes;
    std::optional<AnyAction> action;
    std::optional<KeyContextPredicate> predicate;

    // From binding texts: "ctrl-k ctrl-s" and an optional predicate text.
    [[nodiscard]] static base::Result<KeyBinding> make(std::string_view keystrokes, std::optional<AnyAction> action,
                                                       std::optional<std::string_view> predicate = std::nullopt);
};

// The action of a keymap file's binding: a name ("workspace::NewTask"), an
// array of a name and its JSON arguments (["terminal::TerminalKey", {...}]),
// or null to unbind; built through the registry.
[[nodiscard]] base::Result<std::optional<AnyAction>> action_from_json(
    const base::Json& value, const ActionRegistry& registry = ActionRegistry::global());

struct KeymapMatch {
    // The actions bound to exactly these keystrokes, best first: the binding
    // whose predicate holds deepest in the context stack, and among equals the
    // one bound last. The caller tries them in turn until one is handled.
    std::vector<AnyAction> actions;
    // A longer binding starts with these keystrokes and outranks (or equals)
    // the best of `actions`, so the next keystroke is awaited.
    bool pending = false;
};

// The application's key bindings, in the order they were added.
class Keymap {
public:
    void add_bindings(std::vector<KeyBinding> bindings);
    void clear();
    std::span<const KeyBinding> bindings() const { return m_bindings; }
    // Moves on with every change, so a window can tell that its labels are stale.
    std::uint64_t version() const { return m_version; }

    // The bindings for typed keystrokes with the focus where `stack` says,
    // root first.
    KeymapMatch match(std::span<const Keystroke> typed, std::span<const KeyContext> stack) const;

    // The bindings of an action that no later binding unbinds, last bound
    // first: the first one gives the label in menus and tooltips.
    std::vector<const KeyBinding*> bindings_for_action(const AnyAction& action) const;
    // The binding that names the action's key where the focus has these
    // contexts (root first): the first of bindings_for_action whose
    // predicate holds there, or null.
    const KeyBinding* binding_for_action_in(const AnyAction& action, std::span<const KeyContext> stack) const;

private:
    std::vector<KeyBinding> m_bindings;
    std::uint64_t m_version = 0;
};

}  // namespace gui
