#pragma once

// The dialog "Connect a device": a phone by its address, by the pairing code
// it shows, among those that announce themselves on the network, or moved
// from its cable to Wi-Fi; and the saved network devices, renamed and
// forgotten. The device manager owns adb, the devices and the saved list;
// the form asks it and shows how it went.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/connect_rules.h"
#include "devices/manager.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/subscription.h"
#include "runtime/task.h"

namespace device_views {

struct FormStatus {
    enum class Kind : std::uint8_t { Idle, Working, Problem };
    Kind kind = Kind::Idle;
    std::string text;
    static FormStatus idle() { return {}; }
    static FormStatus working(std::string text) { return {Kind::Working, std::move(text)}; }
    static FormStatus problem(std::string text) { return {Kind::Problem, std::move(text)}; }
    bool busy() const { return kind == Kind::Working; }
    friend bool operator==(const FormStatus&, const FormStatus&) = default;
};

struct Renaming {
    std::string address;
    gui::TextInput name_input;
};

class ConnectForm {
public:
    using Cx = runtime::Context<ConnectForm>;

    // Opens the dialog in the window; the form lives as long as it does.
    static runtime::Entity<ConnectForm> open(runtime::Entity<devices::DeviceManager> manager, gui::Window& window,
                                             runtime::App& app);

    FormStatus status;
    std::vector<devices::NearbyService> nearby;
    std::optional<Renaming> renaming;
    bool show_pairing = false;
    runtime::Entity<devices::DeviceManager> manager;
    gui::TextInput address_input;
    gui::TextInput pair_address_input;
    gui::TextInput pair_code_input;
    gui::TextInput pair_connect_input;

    void connect(std::string address, gui::Window& window, Cx& cx);
    void connect_typed_address(gui::Window& window, Cx& cx);
    void after_pairing(std::optional<std::string> address, gui::Window& window, Cx& cx);
    void pair(gui::Window& window, Cx& cx);
    void pair_with(const std::string& address, gui::Window& window, Cx& cx);
    void toggle_pairing(Cx& cx);
    void switch_to_wifi(const devices::DeviceSerial& serial, gui::Window& window, Cx& cx);
    void start_rename(const devices::SavedDevice& saved, gui::Window& window, Cx& cx);
    void commit_rename(Cx& cx);
    void forget(const std::string& address, Cx& cx);
    // Enter: the rename, else the pairing with a code typed, else the address.
    void submit(gui::Window& window, Cx& cx);
    // Replaces the list only when it differs, so a quiet network redraws nothing.
    void set_nearby(std::vector<devices::NearbyService> fresh, Cx& cx);
    void set_problem(std::string text, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

    // Closes the dialog the form is shown in.
    std::function<void(gui::Window&)> close;
    // How many times "On this network" changed; a quiet network leaves it.
    std::uint64_t nearby_changes = 0;

private:
    void finish_connect(const std::string& address, base::Result<devices::DeviceSerial> result, gui::Window& window,
                        Cx& cx);
    void finish_wifi_switch(base::Result<std::string> result, gui::Window& window, Cx& cx);
    gui::Element render_saved(gui::Window& window, Cx& cx);

    std::vector<runtime::Subscription> m_subscriptions;
    runtime::Task<void> m_discovery;
    // A click beside the inputs gives the keys to the form, where Enter
    // submits, rather than to the dialog, whose own Enter only closes it.
    gui::FocusHandle m_focus;
};

// One row of "On this network" and "On USB".
gui::Element device_row(const runtime::App& app, QString icon, std::string title, std::string subtitle,
                        gui::Element action);
// The heading of one section of the dialog, with its children after it.
gui::Element section_heading(const runtime::App& app, std::string title);

// Trimmed at both ends.
std::string input_text(const gui::TextInput& input);
bool input_has_text(const gui::TextInput& input);

}  // namespace device_views
