#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "gui/keys/error.h"

namespace gui {

// An action is a command that keys, menus and the command palette send to the
// element that has the focus. Each is its own type, named and described by two
// static members; a type without data is built from any JSON value, a type
// with data gives a builder:
//
//   struct NewTask {
//       static constexpr std::string_view action_name = "workspace::NewTask";
//       static constexpr std::string_view action_description = "Start a new task.";
//   };
//   struct TerminalKey {
//       static constexpr std::string_view action_name = "terminal::TerminalKey";
//       static constexpr std::string_view action_description = "A key the terminal takes first.";
//       static base::Result<TerminalKey> from_json(const base::Json& arguments);
//       std::string key;
//       friend bool operator==(const TerminalKey&, const TerminalKey&) = default;
//   };
//
// Two actions of a type without == are equal when their types are.
//
// A type without data is declared in one line, inside its namespace:
//
//   QM_ACTION(workspace, NewTask, "Start a new task.");
#define QM_ACTION(space, Type, description)                                 \
    struct Type {                                                           \
        static constexpr std::string_view action_name = #space "::" #Type;  \
        static constexpr std::string_view action_description = description; \
    }

template <typename A>
concept ActionType = std::is_class_v<A> && requires {
    { A::action_name } -> std::convertible_to<std::string_view>;
    { A::action_description } -> std::convertible_to<std::string_view>;
} && std::copy_constructible<A>;

// The identity of an action type, the key of action handlers.
class ActionTypeId {
public:
    constexpr explicit ActionTypeId(const void* tag) : m_tag(tag) {}
    friend bool operator==(ActionTypeId, ActionTypeId) = default;
    friend auto operator<=>(ActionTypeId a, ActionTypeId b) { return std::compare_three_way()(a.m_tag, b.m_tag); }
    std::size_t hash() const { return std::hash<const void*>()(m_tag); }

private:
    const void* m_tag;
};

template <ActionType A>
ActionTypeId action_type_id();

// An action of any type, as bindings hold it and dispatch carries it. Copies
// share the immutable value.
class AnyAction {
public:
    template <ActionType A>
    explicit AnyAction(A action) : m_model(std::make_shared<const Model<A>>(std::move(action))) {}

    ActionTypeId type_id() const { return m_model->type_id(); }
    std::string_view name() const { return m_model->name(); }

    template <ActionType A>
    bool is() const {
        return type_id() == action_type_id<A>();
    }
    // The value when the action is of type A, else null.
    template <ActionType A>
    const A* as() const {
        return is<A>() ? &static_cast<const Model<A>&>(*m_model).value : nullptr;
    }

    friend bool operator==(const AnyAction& a, const AnyAction& b) {
        return a.type_id() == b.type_id() && a.m_model->equals(*b.m_model);
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual ActionTypeId type_id() const = 0;
        virtual std::string_view name() const = 0;
        // Called only with a value of the same type.
        virtual bool equals(const Concept& other) const = 0;
    };
    template <ActionType A>
    struct Model final : Concept {
        explicit Model(A v) : value(std::move(v)) {}
        ActionTypeId type_id() const override { return action_type_id<A>(); }
        std::string_view name() const override { return A::action_name; }
        bool equals(const Concept& other) const override {
            if constexpr (std::equality_comparable<A>)
                return value == static_cast<const Model&>(other).value;
            else
                return true;
        }
        A value;
    };

    std::shared_ptr<const Concept> m_model;
};

// What the registry knows of an action type.
struct ActionInfo {
    std::string_view name;
    // One sentence, shown by the command palette and the shortcuts sheet.
    std::string_view description;
    ActionTypeId type;
    base::Result<AnyAction> (*build)(const base::Json& arguments);
};

// The action types by name. The program-wide registry is filled before main
// runs: every action type that the program's code names (in a binding, a
// handler or a dispatch) is put in it by its first mention, and
// QM_REGISTER_ACTION(Type) registers a type that nothing else names.
class ActionRegistry {
public:
    static ActionRegistry& global();

    // False, after reporting the bug, when another type has the name already;
    // the first one stays.
    bool add(const ActionInfo& info);

    const ActionInfo* find(std::string_view name) const;
    const ActionInfo* find(ActionTypeId type) const;

    // The action of that name built from its JSON arguments (null when a
    // binding gives none).
    [[nodiscard]] base::Result<AnyAction> build(std::string_view name, const base::Json& arguments) const;

    // Every action, in the order of their names.
    std::vector<const ActionInfo*> all() const;

private:
    std::map<std::string_view, ActionInfo, std::less<>> m_by_name;
};

namespace detail {

template <ActionType A>
base::Result<AnyAction> build_action(const base::Json& arguments) {
    if constexpr (requires {
                      { A::from_json(arguments) } -> std::same_as<base::Result<A>>;
                  }) {
        base::Result<A> action = A::from_json(arguments);
        if (!action) return std::unexpected(std::move(action).error());
        return AnyAction(std::move(*action));
    } else {
        static_assert(std::is_default_constructible_v<A>,
                      "an action type with data needs a static from_json(const base::Json&)");
        return AnyAction(A{});
    }
}

template <ActionType A>
struct ActionTypeTag {
    static inline const char tag = 0;
    static inline const bool registered = ActionRegistry::global().add(
        ActionInfo{A::action_name, A::action_description, ActionTypeId(&tag), &build_action<A>});
};

}  // namespace detail

template <ActionType A>
ActionInfo action_info() {
    return ActionInfo{A::action_name, A::action_description, action_type_id<A>(), &detail::build_action<A>};
}

template <ActionType A>
ActionTypeId action_type_id() {
    // Naming the registration makes every program that uses the type run it
    // during static initialisation.
    static_cast<void>(&detail::ActionTypeTag<A>::registered);
    return ActionTypeId(&detail::ActionTypeTag<A>::tag);
}

}  // namespace gui

#define QM_ACTION_CONCAT_INNER(a, b) a##b
#define QM_ACTION_CONCAT(a, b) QM_ACTION_CONCAT_INNER(a, b)
// Registers an action type before main, for types that no code names.
#define QM_REGISTER_ACTION(Type)                                                                          \
    [[maybe_unused]] static const ::gui::ActionTypeId QM_ACTION_CONCAT(qm_registered_action_, __LINE__) = \
        ::gui::action_type_id<Type>()
