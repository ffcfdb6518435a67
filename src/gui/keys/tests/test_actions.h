/*
 * Supplies the action types that the keymap and fuzz tests bind, look up and build from JSON. The
 * plain ones are empty structs whose static name and description identify them, while SendKey also
 * carries data, so it needs a from_json and an equality of its own.
 */
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "gui/keys/action.h"
#include "gui/overlay.h"

namespace gui::testing {

struct NewTask {
    static constexpr std::string_view action_name = "workspace::NewTask";
    static constexpr std::string_view action_description = "Start a new task.";
};

struct ToggleCommandPalette {
    static constexpr std::string_view action_name = "workspace::ToggleCommandPalette";
    static constexpr std::string_view action_description = "Open the command palette.";
};

struct SaveFile {
    static constexpr std::string_view action_name = "files::SaveFile";
    static constexpr std::string_view action_description = "Save the open file.";
};

struct Quit {
    static constexpr std::string_view action_name = "workspace::Quit";
    static constexpr std::string_view action_description = "Quit the program.";
};

// The framework's own: a second type of that name would be refused wherever
// the framework's registrations run too.
using Confirm = gui::menu::Confirm;

// An action with data, built from {"key": "..."}.
struct SendKey {
    static constexpr std::string_view action_name = "terminal::SendKey";
    static constexpr std::string_view action_description = "Send a key to the shell.";
    static base::Result<SendKey> from_json(const base::Json& arguments) {
        // The member is looked up only in an object; otherwise the pointer stays null. Arguments
        // that are no object, lack "key" or hold a non-text value therefore share one error, while
        // {"key": "tab"} gives SendKey{"tab"}.
        const base::Json* key = arguments.is_object() ? base::json_member(arguments, "key") : nullptr;
        if (!key || !key->is_string()) return base::fail("terminal::SendKey needs a \"key\" text.");
        return SendKey{key->get<std::string>()};
    }
    std::string key;
    // Compares the key, which lets a lookup tell SendKey{"tab"} from SendKey{"enter"}.
    friend bool operator==(const SendKey&, const SendKey&) = default;
};

}  // namespace gui::testing
