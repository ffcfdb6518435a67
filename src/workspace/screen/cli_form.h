#pragma once

// The form that continues the chat in front in its agent's command-line
// program, in a terminal of the workspace. The terminals' component makes it
// (through `CliFormMaker`, an application global); without a maker the
// screen has no form and its chat column never switches to one.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "agent/panel/chat_panel.h"
#include "runtime/app.h"

namespace gui {
class Window;
class AnyView;
}  // namespace gui

namespace workspace {

namespace cli_form_event {
// The program works on this stored chat now.
struct ChatNamed {
    std::int64_t chat_id = 0;
};
// An address the program printed, for the browser.
struct OpenAddress {
    std::string address;
};
// The terminal the program runs in, by its key.
struct ShowTerminal {
    std::string terminal;
};
struct Other {};
}  // namespace cli_form_event
using CliFormEvent = std::variant<cli_form_event::ChatNamed, cli_form_event::OpenAddress, cli_form_event::ShowTerminal,
                                  cli_form_event::Other>;

class CliForm {
public:
    virtual ~CliForm() = default;
    // The stored chat was deleted; a form on it lets it go.
    virtual void chat_deleted(std::int64_t chat_id, runtime::App& app) = 0;
    virtual gui::AnyView view() const = 0;
};

struct CliFormContext {
    runtime::Entity<agent::ChatPanel> panel;
    std::int64_t workspace_id = 0;
    std::string workspace_name;
    // What the form tells the screen, on the UI thread.
    std::function<void(const CliFormEvent&, gui::Window&, runtime::App&)> event;
};

struct CliFormMaker {
    std::function<std::shared_ptr<CliForm>(const CliFormContext&, gui::Window&, runtime::App&)> make;
};

}  // namespace workspace
