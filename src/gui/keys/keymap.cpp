#include "gui/keys/keymap.h"

#include <algorithm>

#include <fmt/format.h>

namespace gui {
namespace {

struct Candidate {
    std::size_t depth;
    std::size_t index;
};

// Deeper first, then bound later.
bool outranks(const Candidate& a, const Candidate& b) {
    return a.depth != b.depth ? a.depth > b.depth : a.index > b.index;
}

bool same_predicate(const std::optional<KeyContextPredicate>& a, const std::optional<KeyContextPredicate>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

}  // namespace

base::Result<KeyBinding> KeyBinding::make(std::string_view keystrokes, std::optional<AnyAction> action,
                                          std::optional<std::string_view> predicate) {
    KeyBinding binding;
    binding.keystrokes = QM_TRY(parse_keystrokes(keystrokes));
    binding.action = std::move(action);
    if (predicate) binding.predicate = QM_TRY(KeyContextPredicate::parse(*predicate));
    return binding;
}

base::Result<std::optional<AnyAction>> action_from_json(const base::Json& value, const ActionRegistry& registry) {
    if (value.is_null()) return std::optional<AnyAction>();
    if (value.is_string()) {
        AnyAction action = QM_TRY(registry.build(value.get_ref<const std::string&>(), base::Json()));
        return std::optional<AnyAction>(std::move(action));
    }
    if (value.is_array() && (value.size() == 1 || value.size() == 2) && value[0].is_string()) {
        AnyAction action =
            QM_TRY(registry.build(value[0].get_ref<const std::string&>(), value.size() == 2 ? value[1] : base::Json()));
        return std::optional<AnyAction>(std::move(action));
    }
    return base::fail(KeysErrorKind::InvalidArguments,
                      fmt::format("A binding's action is an action name, an array of a name and its arguments, or "
                                  "null; this one is {}.",
                                  base::json_kind_name(value)));
}

void Keymap::add_bindings(std::vector<KeyBinding> bindings) {
    m_bindings.insert(m_bindings.end(), std::make_move_iterator(bindings.begin()),
                      std::make_move_iterator(bindings.end()));
    ++m_version;
}

void Keymap::clear() {
    m_bindings.clear();
    ++m_version;
}

KeymapMatch Keymap::match(std::span<const Keystroke> typed, std::span<const KeyContext> stack) const {
    KeymapMatch result;
    if (typed.empty()) return result;
    std::vector<Candidate> complete;
    std::vector<Candidate> longer;
    for (std::size_t index = 0; index < m_bindings.size(); ++index) {
        const KeyBinding& binding = m_bindings[index];
        if (binding.keystrokes.size() < typed.size()) continue;
        bool prefix = true;
        for (std::size_t i = 0; i < typed.size() && prefix; ++i) prefix = typed[i].matches(binding.keystrokes[i]);
        if (!prefix) continue;
        std::optional<std::size_t> depth = binding.predicate ? binding.predicate->depth(stack) : 0;
        if (!depth) continue;
        (binding.keystrokes.size() == typed.size() ? complete : longer).push_back({*depth, index});
    }

    std::sort(complete.begin(), complete.end(), outranks);
    for (const Candidate& candidate : complete) {
        const std::optional<AnyAction>& action = m_bindings[candidate.index].action;
        if (!action) break;
        result.actions.push_back(*action);
    }

    for (const Candidate& candidate : longer) {
        const KeyBinding& binding = m_bindings[candidate.index];
        if (!binding.action) continue;
        if (!complete.empty() && candidate.depth < complete.front().depth) continue;
        bool unbound = std::any_of(longer.begin(), longer.end(), [&](const Candidate& other) {
            const KeyBinding& hider = m_bindings[other.index];
            return !hider.action && hider.keystrokes == binding.keystrokes && outranks(other, candidate);
        });
        if (!unbound) {
            result.pending = true;
            break;
        }
    }
    return result;
}

std::vector<const KeyBinding*> Keymap::bindings_for_action(const AnyAction& action) const {
    std::vector<const KeyBinding*> found;
    for (std::size_t index = m_bindings.size(); index-- > 0;) {
        const KeyBinding& binding = m_bindings[index];
        if (!binding.action || !(*binding.action == action)) continue;
        bool unbound = std::any_of(m_bindings.begin() + static_cast<std::ptrdiff_t>(index) + 1, m_bindings.end(),
                                   [&](const KeyBinding& later) {
                                       return !later.action && later.keystrokes == binding.keystrokes &&
                                              same_predicate(later.predicate, binding.predicate);
                                   });
        if (!unbound) found.push_back(&binding);
    }
    return found;
}

const KeyBinding* Keymap::binding_for_action_in(const AnyAction& action, std::span<const KeyContext> stack) const {
    for (const KeyBinding* binding : bindings_for_action(action))
        if (!binding->predicate || binding->predicate->eval(stack)) return binding;
    return nullptr;
}

}  // namespace gui
