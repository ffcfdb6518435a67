/*
 * Runs the dialog that connects a device over the network: a saved one, one found nearby, a USB
 * phone switched to Wi-Fi, a typed address, or one paired by code. Opening it creates the form,
 * starts a repeated search for nearby services and gives the form a way to close its dialog.
 * Drawing reads the manager's devices and the form's fields, and the buttons call back through
 * weak handles. Slow adb work is awaited away from the click, and its result returns to a
 * finishing method if form and window still exist. The shared status admits one job at a time: it
 * is set before the job starts and replaced when it ends.
 */
#include "device_views/connect_dialog.h"

#include <fmt/format.h>

#include "base/text.h"
#include "devices/commands.h"
#include "devices/network_connect.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/menu.h"
#include "kit/notification.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "ui/loader.h"

namespace device_views {

using devices::DeviceManager;
using devices::NearbyKind;
using devices::NearbyService;
using devices::SavedDevice;
using runtime::App;

namespace {

using namespace std::chrono_literals;
using Window = std::weak_ptr<gui::Window*>;

constexpr std::uint16_t wifi_port = devices::default_adb_port;

// The window can be gone in two ways: the shared holder has expired, or the pointer inside it is
// null. Both give null here, so callers need one check.
gui::Window* alive(const Window& window) {
    auto held = window.lock();
    return held && *held ? *held : nullptr;
}

// Runs `fn(form, window, cx)` when both are still there; a result that
// comes after the dialog closed is dropped without a word.
template <class F>
void back_in(const runtime::WeakEntity<ConnectForm>& form, const Window& window, App& app, F&& fn) {
    gui::Window* w = alive(window);
    if (!w) return;
    // fn runs before this call returns, which is why the callers' lambdas may capture coroutine
    // locals by reference and move the result out of them.
    form.update_if_live(app, [&](ConnectForm& f, ConnectForm::Cx& cx) { fn(f, *w, cx); });
}

void notify_success(gui::Window& window, std::string message) {
    kit::notify(window, kit::Notification{.id = "device-connected",
                                          .title = std::nullopt,
                                          .message = std::move(message),
                                          .kind = gui::NotificationKind::Success});
}

// Compares with '0' and '9' directly, so digits of other scripts are refused, and so are blanks
// and an empty code.
bool is_code(std::string_view code) {
    return !code.empty() && std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; });
}

// Searches until the form is gone. The path and the weak handle are taken by value so that the
// coroutine owns them across its waits; app is a reference and has to outlive the loop.
runtime::Task<void> discover(std::filesystem::path adb, runtime::WeakEntity<ConnectForm> form, App& app) {
    while (true) {
        // Each job is named before it is awaited: a temporary in a co_await
        // loses its captures under this compiler.
        auto job = app.background().spawn([adb] { return devices::mdns_services(adb); });
        std::vector<NearbyService> found = co_await std::move(job);
        auto kept = form.update(app, [&](ConnectForm& f, ConnectForm::Cx& cx) { f.set_nearby(std::move(found), cx); });
        // The failed update is the loop's only way out, so its result has to be looked at;
        // ignoring it would keep searching for a closed dialog.
        if (!kept) co_return;
        // The pause starts after the result is in, so a slow search stretches the interval and two
        // searches of one form do not overlap.
        co_await app.background().timer(3s);
    }
}

}  // namespace

std::string input_text(const gui::TextInput& input) { return std::string(base::trim_unicode_space(input.text())); }

// Blanks alone count as empty, which keeps submit from choosing a field that only looks filled.
bool input_has_text(const gui::TextInput& input) { return !base::trim_unicode_space(input.text()).empty(); }

// Starts device tracking, builds the form, opens the dialog around it, and hands over the closing
// function last, because the dialog's number is known only then.
runtime::Entity<ConnectForm> ConnectForm::open(runtime::Entity<DeviceManager> manager, gui::Window& window, App& app) {
    manager.update(app, [](DeviceManager& m, runtime::Context<DeviceManager>& cx) { m.start_tracking(cx); });
    auto form = app.new_entity<ConnectForm>([&](Cx& cx) {
        ConnectForm f;
        f.manager = manager;
        f.address_input = gui::TextInput({.placeholder = "192.168.1.20 or 192.168.1.20:5555"});
        f.pair_address_input = gui::TextInput({.placeholder = "Pairing address, e.g. 192.168.1.20:41231"});
        f.pair_code_input = gui::TextInput({.placeholder = "Six-digit pairing code"});
        f.pair_connect_input =
            gui::TextInput({.placeholder = "Address under \u201cWireless debugging\u201d, if it is not found"});
        // The lists are drawn from the manager's data, so a change there has to redraw the form as
        // well.
        f.m_subscriptions.push_back(cx.observe(manager, [](ConnectForm&, Cx& fcx) { fcx.notify(); }));
        // Without an adb path there is no search, and the nearby list stays empty. The path is
        // copied, so the loop does not depend on the manager's field.
        if (const auto& adb = manager.read(app).adb)
            f.m_discovery = cx.spawn([adb = *adb](runtime::WeakEntity<ConnectForm> weak, App& a) {
                return discover(adb, std::move(weak), a);
            });
        return f;
    });
    // Taken before the dialog is built, because the dialog is told at creation which field gets
    // the focus.
    const gui::FocusHandle first_focus = form.read(app).address_input.focus_handle();
    // The number is shared because the closing function outlives this call. The dialog's body
    // holds the form strongly, so the form lives as long as the dialog keeps that body, even if
    // the caller drops the returned handle.
    auto number = std::make_shared<std::uint64_t>(0);
    *number = kit::open_dialog(
        window,
        kit::Dialog{.id = "connect-dialog",
                    .title = "Connect a device",
                    .body = [form](gui::Window&, App&) { return gui::view(form); },
                    .width = gui::rem(32.5f),
                    .buttons = {{.id = "connect-close", .label = "Close", .variant = kit::ButtonVariant::Ghost}},
                    .close_button = false,
                    .initial_focus = first_focus});
    form.update(app,
                [number](ConnectForm& f, Cx&) { f.close = [number](gui::Window& w) { w.close_dialog(*number); }; });
    return form;
}

// Replaces whatever status was there, a working one included, so a failed job also stops counting
// as the running one.
void ConnectForm::set_problem(std::string text, Cx& cx) {
    status = FormStatus::problem(std::move(text));
    cx.notify();
}

void ConnectForm::set_nearby(std::vector<NearbyService> fresh, Cx& cx) {
    // The search reports every few seconds, mostly with the same list. Returning here avoids a
    // redraw each time and lets nearby_changes count real changes only. The comparison includes
    // order, so the same services in another order are a change.
    if (fresh == nearby) return;
    nearby = std::move(fresh);
    ++nearby_changes;
    cx.notify();
}

// The one road to a connection for saved, nearby, typed and freshly paired addresses. It returns
// at once while another job runs, checks the address, and leaves the result to finish_connect.
void ConnectForm::connect(std::string address, gui::Window& window, Cx& cx) {
    if (status.busy()) return;
    // Checked before the status is set, so a mistyped address starts no job and shows a hint
    // instead.
    if (!devices::is_valid_address(address)) {
        set_problem("Enter the device's address, like 192.168.1.20 or 192.168.1.20:37123.", cx);
        return;
    }
    status = FormStatus::working(fmt::format("Connecting to {}\u2026", address));
    cx.notify();
    // The manager answers in two stages: an error now if the job cannot start, or a task whose
    // result comes later.
    auto work = manager.update(
        cx.app(), [&](DeviceManager& m, runtime::Context<DeviceManager>& mcx) { return m.connect(address, mcx); });
    if (!work) {
        // An immediate refusal takes the same path as a late failure, so both are explained alike
        // and both end the working status.
        finish_connect(address, std::unexpected(work.error()), window, cx);
        return;
    }
    // The coroutine holds form and window weakly, because the user may close either while adb is
    // still trying. The address is copied for the failure text, and the lambda is mutable so that
    // the task can be moved out of its capture.
    cx.app()
        .foreground()
        .spawn([task = std::move(*work), address, form = cx.weak_entity(), shown_in = window.weak_handle(),
                &app = cx.app()]() mutable -> runtime::Task<void> {
            base::Result<devices::DeviceSerial> result = co_await std::move(task);
            back_in(form, shown_in, app, [&](ConnectForm& f, gui::Window& w, Cx& fcx) {
                f.finish_connect(address, std::move(result), w, fcx);
            });
        })
        .detach();
}

void ConnectForm::finish_connect(const std::string& address, base::Result<devices::DeviceSerial> result,
                                 gui::Window& window, Cx& cx) {
    if (!result) {
        // The dialog stays open on failure, with the fields as they were, so the user can correct
        // the address and try again.
        set_problem(devices::explain_connect_failure(address, result.error().with_causes()), cx);
        return;
    }
    status = FormStatus::idle();
    cx.notify();
    notify_success(window, fmt::format("Connected to {}.", *result));
    // The closing function is set by open after the form is built, so a form without a dialog has
    // none and this step is skipped.
    if (close) close(window);
}

void ConnectForm::connect_typed_address(gui::Window& window, Cx& cx) {
    connect(devices::with_default_port(input_text(address_input)), window, cx);
}

void ConnectForm::after_pairing(std::optional<std::string> address, gui::Window& window, Cx& cx) {
    // Has to come before connect, which returns at once while the status is busy; otherwise the
    // form would stay at "Pairing with" and nothing would connect.
    status = FormStatus::idle();
    if (address) {
        connect(std::move(*address), window, cx);
        return;
    }
    // Pairing itself worked, but the address to connect to is still unknown. The problem status is
    // used here to ask the user for it.
    set_problem(
        "Paired. Now enter the address the phone shows under \u201cWireless debugging\u201d and pair again, or "
        "connect to it by address.",
        cx);
}

// Works in two steps: pair with the code, then find the address to connect to, which is not the
// pairing address. The outcome goes through after_pairing into connect.
void ConnectForm::pair(gui::Window& window, Cx& cx) {
    if (status.busy()) return;
    // The three texts are copied now, so typing while the job runs does not affect it.
    std::string address = input_text(pair_address_input);
    std::string code = input_text(pair_code_input);
    std::string fallback = input_text(pair_connect_input);
    // The optional third address is not checked here; connect checks it once pairing is done.
    if (!devices::is_valid_address(address) || !is_code(code)) {
        set_problem("Enter the pairing address and the six-digit code the phone shows.", cx);
        return;
    }
    const auto& adb = manager.read(cx.app()).adb;
    // Returns before the status is set, so a missing adb cannot leave the form busy with no job to
    // end it.
    if (!adb) return;
    status = FormStatus::working(fmt::format("Pairing with {}\u2026", address));
    cx.notify();
    std::string host = address.substr(0, address.rfind(':'));
    cx.app()
        .foreground()
        .spawn([adb = *adb, address, code, fallback, host, form = cx.weak_entity(), shown_in = window.weak_handle(),
                &app = cx.app()]() -> runtime::Task<void> {
            auto pairing =
                app.background().spawn([adb, address, code] { return devices::adb_pair(adb, address, code); });
            base::Result<std::string> paired = co_await std::move(pairing);
            if (!paired) {
                std::string text = devices::explain_connect_failure(address, paired.error().with_causes());
                // Showing the problem needs no window, so only the form has to be alive.
                form.update_if_live(app, [&](ConnectForm& f, Cx& fcx) { f.set_problem(std::move(text), fcx); });
                co_return;
            }
            std::optional<std::string> connect_to;
            // A typed address wins and saves the search. Otherwise the host just paired is looked
            // up, which may find nothing and leave connect_to empty.
            if (!fallback.empty())
                connect_to = devices::with_default_port(fallback);
            else {
                auto search = app.background().spawn([adb, host] { return devices::find_connect_service(adb, host); });
                connect_to = co_await std::move(search);
            }
            back_in(form, shown_in, app,
                    [&](ConnectForm& f, gui::Window& w, Cx& fcx) { f.after_pairing(std::move(connect_to), w, fcx); });
        })
        .detach();
}

// Starts no job: the code is shown only on the phone, so this opens the section, fills in the
// address and puts the cursor where the code goes.
void ConnectForm::pair_with(const std::string& address, gui::Window& window, Cx& cx) {
    show_pairing = true;
    pair_address_input.model().set_text(address);
    window.focus(pair_code_input.focus_handle());
    cx.notify();
}

void ConnectForm::toggle_pairing(Cx& cx) {
    // Folding hides the fields but keeps their texts, which is why submit looks at show_pairing
    // before it uses the code.
    show_pairing = !show_pairing;
    cx.notify();
}

void ConnectForm::switch_to_wifi(const devices::DeviceSerial& serial, gui::Window& window, Cx& cx) {
    if (status.busy()) return;
    const auto& adb = manager.read(cx.app()).adb;
    // As in pair, leaving before the status changes keeps the form usable when adb is missing.
    if (!adb) return;
    manager.update(cx.app(), [](DeviceManager& m, runtime::Context<DeviceManager>& mcx) { m.start_tracking(mcx); });
    status = FormStatus::working("Switching the phone to Wi-Fi\u2026");
    cx.notify();
    cx.app()
        .foreground()
        .spawn([adb = *adb, serial, form = cx.weak_entity(), shown_in = window.weak_handle(),
                &app = cx.app()]() -> runtime::Task<void> {
            // Runs in the background because it waits for adb. On success the result is the
            // phone's new network address, which finish_wifi_switch selects.
            auto job =
                app.background().spawn([adb, serial] { return devices::switch_to_wifi(adb, serial, wifi_port); });
            base::Result<std::string> switched = co_await std::move(job);
            back_in(form, shown_in, app, [&](ConnectForm& f, gui::Window& w, Cx& fcx) {
                f.finish_wifi_switch(std::move(switched), w, fcx);
            });
        })
        .detach();
}

void ConnectForm::finish_wifi_switch(base::Result<std::string> result, gui::Window& window, Cx& cx) {
    if (!result) {
        // Shown as it came, without explain_connect_failure, which words its text around an
        // address the user tried; here only a USB serial was given.
        set_problem(result.error().with_causes(), cx);
        return;
    }
    // The cable may be pulled next, so the network device becomes the selected one before the
    // message says that it can go.
    manager.update(cx.app(), [&](DeviceManager& m, runtime::Context<DeviceManager>& mcx) { m.select(*result, mcx); });
    status = FormStatus::idle();
    cx.notify();
    notify_success(window, fmt::format("Connected over Wi-Fi ({}). The cable can go.", *result));
    if (close) close(window);
}

// Puts one saved row into edit mode, starting from the user's own label or, without one, the
// device's name. A rename already under way is replaced and its text dropped.
void ConnectForm::start_rename(const SavedDevice& saved, gui::Window& window, Cx& cx) {
    gui::TextInput input({.placeholder = "A name for this device"});
    input.model().set_text(saved.label ? *saved.label : saved.name);
    // The focus handle has to be taken before the next step moves the input into renaming.
    window.focus(input.focus_handle());
    // The row is remembered by address, not by position, so the right one stays in edit mode when
    // the list changes.
    renaming = Renaming{.address = saved.address, .name_input = std::move(input)};
    cx.notify();
}

void ConnectForm::commit_rename(Cx& cx) {
    if (!renaming) return;
    Renaming taken = std::move(*renaming);
    // Moving out of an optional leaves it holding an emptied value, so without the reset the row
    // would still be drawn as being edited.
    renaming.reset();
    // The text is passed on as typed, blanks and an empty name included; the manager decides what
    // to do with it.
    const std::string text = taken.name_input.text();
    manager.update(cx.app(), [&](DeviceManager& m, runtime::Context<DeviceManager>& mcx) {
        m.rename_device(taken.address, text, mcx);
    });
    cx.notify();
}

void ConnectForm::forget(const std::string& address, Cx& cx) {
    // There is no notify here: the row comes from the manager's list, and the observer set up in
    // open redraws the form when the manager reports a change.
    manager.update(cx.app(),
                   [&](DeviceManager& m, runtime::Context<DeviceManager>& mcx) { m.forget_device(address, mcx); });
}

// Decides what a confirm means, from the most specific to the least: an open rename, then a
// pairing code in the unfolded section, then the typed address. With both a code and an address
// filled in, it pairs. With nothing filled in, it does nothing.
void ConnectForm::submit(gui::Window& window, Cx& cx) {
    if (renaming) return commit_rename(cx);
    if (show_pairing && input_has_text(pair_code_input)) return pair(window, cx);
    if (input_has_text(address_input)) connect_typed_address(window, cx);
}

// ---- drawing

gui::Element section_heading(const App& app, std::string title) {
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.375f))
        .child(gui::div().text_xs().text_color(kit::color(app, "muted.foreground")).child(std::move(title)));
}

namespace {

// Shared by the saved rows and device_row so that all lists of the dialog look alike.
gui::Element row_frame(const App& app) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.75f))
        .py(gui::rem(0.5f))
        .px(gui::rem(0.75f))
        .border(1)
        .border_color(kit::color(app, "border"))
        .rounded(gui::px(kit::active_theme(app).radius));
}

gui::Element row_icon(const App& app, QString icon) {
    return gui::svg(std::move(icon)).size(gui::rem(1)).flex_none().text_color(kit::color(app, "muted.foreground"));
}

gui::Element row_subtitle(const App& app, std::string subtitle) {
    return gui::div().text_xs().truncate().text_color(kit::color(app, "muted.foreground")).child(std::move(subtitle));
}

gui::Element row_texts(gui::Element title, gui::Element subtitle) {
    // A minimum width of zero lets the column shrink below its text. Without it a long title would
    // push the button out of the row instead of being truncated.
    return gui::div().flex_col().flex_1().min_w(gui::px(0)).child(std::move(title)).child(std::move(subtitle));
}

}  // namespace

gui::Element device_row(const App& app, QString icon, std::string title, std::string subtitle, gui::Element action) {
    return row_frame(app)
        .child(row_icon(app, std::move(icon)))
        .child(
            row_texts(gui::div().text_sm().truncate().child(std::move(title)), row_subtitle(app, std::move(subtitle))))
        .child(std::move(action));
}

// Draws a row for each device the manager knows. Element ids contain the address, which keeps the
// rows apart and their ids steady from one draw to the next.
gui::Element ConnectForm::render_saved(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    const DeviceManager& m = manager.read(app);
    auto weak = cx.weak_entity();
    gui::Element section = section_heading(app, "Saved");
    for (const SavedDevice& saved : m.known) {
        const bool editing = renaming && renaming->address == saved.address;
        gui::Element title =
            editing ? kit::text_field(window, "rename-" + saved.address, renaming->name_input).small().build()
                    : gui::div().text_sm().truncate().child(devices::saved_title(saved));
        // Chooses one of three: Save while the row is being renamed, the word "Connected", or a
        // Connect button. Save comes first, so a connected device can be renamed too. This lambda
        // is called within the same pass and may capture by reference; the click handlers run
        // later, so they hold a weak form and their own copy of the address.
        auto action = [&]() -> gui::Element {
            if (editing)
                return kit::button(window, "save-name-" + saved.address)
                    .label("Save")
                    .primary()
                    .small()
                    .on_click([weak](const gui::ClickEvent&, gui::Window&, App& a) {
                        weak.update_if_live(a, [](ConnectForm& f, Cx& fcx) { f.commit_rename(fcx); });
                    });
            if (devices::is_saved_device_connected(m.devices, saved))
                return gui::div().text_xs().text_color(kit::color(app, "muted.foreground")).child("Connected");
            return kit::button(window, "connect-saved-" + saved.address)
                .label("Connect")
                .outline()
                .small()
                .disabled(status.busy())
                .on_click([weak, address = saved.address](const gui::ClickEvent&, gui::Window& w, App& a) {
                    weak.update_if_live(a, [&](ConnectForm& f, Cx& fcx) { f.connect(address, w, fcx); });
                });
        };
        // The menu works on a copy of the saved entry, because the manager's list can change while
        // the menu is open.
        gui::Element more = kit::dropdown_menu(
            "saved-menu-" + saved.address,
            kit::icon_button(window, "saved-more-" + saved.address, "icons/ellipsis.svg")
                .small()
                .tooltip("Rename or forget this device"),
            [weak, saved](kit::PopupMenu menu, gui::Window&, auto&) {
                return std::move(menu)
                    .item({.label = "Rename",
                           .id = "saved-rename-" + saved.address,
                           .on_click =
                               [weak, saved](gui::Window& w, App& a) {
                                   weak.update_if_live(a,
                                                       [&](ConnectForm& f, Cx& fcx) { f.start_rename(saved, w, fcx); });
                               }})
                    .item({.label = "Forget",
                           .id = "saved-forget-" + saved.address,
                           .on_click = [weak, address = saved.address](gui::Window&, App& a) {
                               weak.update_if_live(a, [&](ConnectForm& f, Cx& fcx) { f.forget(address, fcx); });
                           }});
            },
            window, cx.app());
        // Built by hand instead of with device_row, because the title may be a text field and the
        // action sits beside a menu.
        section.child(
            row_frame(app)
                .id("saved-" + saved.address)
                .child(row_icon(app, "icons/wifi.svg"))
                .child(row_texts(std::move(title), row_subtitle(app, devices::saved_subtitle(saved))))
                .child(
                    gui::div().flex_row().items_center().gap(gui::rem(0.25f)).child(action()).child(std::move(more))));
    }
    return section;
}

// Draws the sections from top to bottom and leaves out the ones with no devices. The address
// section and the pairing toggle are there even when nothing was found.
gui::Element ConnectForm::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    const DeviceManager& m = manager.read(app);
    auto weak = cx.weak_entity();
    // Disables the buttons that start a job, as of this draw. The methods check the status again
    // themselves, since a confirm from the keyboard does not go through a button.
    const bool busy = status.busy();
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element root = gui::div()
                            .id("connect-device")
                            .track_focus(m_focus)
                            .flex_col()
                            .gap(gui::rem(1))
                            .text_color(kit::color(app, "foreground"))
                            .on_action<gui::menu::Confirm>([weak](const gui::menu::Confirm&, gui::Window& w, App& a) {
                                weak.update_if_live(a, [&](ConnectForm& f, Cx& fcx) { f.submit(w, fcx); });
                            });

    if (!m.known.empty()) root.child(render_saved(window, cx));

    // The raw search result is filtered on each draw against the devices now connected, so the
    // section follows both lists.
    const std::vector<NearbyService> shown = devices::visible_nearby(nearby, devices::network_serials(m.devices));
    if (!shown.empty()) {
        gui::Element section = section_heading(app, "On this network");
        for (const NearbyService& service : shown) {
            // The two kinds act differently: a service waiting to be paired only fills in the
            // pairing form, while the other connects at once. The id prefix differs as well, so
            // equal addresses of both kinds would not clash.
            const bool pairing = service.kind == NearbyKind::Pairing;
            kit::Button action = kit::button(window, (pairing ? "pair-nearby-" : "connect-nearby-") + service.address)
                                     .label(pairing ? "Pair" : "Connect")
                                     .outline()
                                     .small()
                                     .disabled(busy)
                                     .on_click([weak, pairing, address = service.address](const gui::ClickEvent&,
                                                                                          gui::Window& w, App& a) {
                                         weak.update_if_live(a, [&](ConnectForm& f, Cx& fcx) {
                                             if (pairing)
                                                 f.pair_with(address, w, fcx);
                                             else
                                                 f.connect(address, w, fcx);
                                         });
                                     });
            section.child(device_row(app, "icons/smartphone.svg", devices::nearby_title(service, m.known),
                                     service.address + (pairing ? " \u00b7 waiting to be paired" : ""),
                                     std::move(action)));
        }
        root.child(std::move(section));
    }

    // Offers the switch for phones on the cable; the serial goes to adb to say which phone is
    // meant.
    const std::vector<devices::UsbPhone> phones = devices::usb_phones(m.devices);
    if (!phones.empty()) {
        gui::Element section = section_heading(app, "On USB");
        for (const devices::UsbPhone& phone : phones) {
            kit::Button action =
                kit::button(window, "to-wifi-" + phone.serial)
                    .label("Switch to Wi-Fi")
                    .outline()
                    .small()
                    .disabled(busy)
                    .tooltip("The phone must be on the same Wi-Fi as this computer. Afterwards the cable can go.")
                    .on_click([weak, serial = phone.serial](const gui::ClickEvent&, gui::Window& w, App& a) {
                        weak.update_if_live(a, [&](ConnectForm& f, Cx& fcx) { f.switch_to_wifi(serial, w, fcx); });
                    });
            section.child(device_row(app, "icons/usb.svg", phone.model, phone.serial, std::move(action)));
        }
        root.child(std::move(section));
    }

    root.child(
        section_heading(app, "By address")
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5f))
                       .child(gui::div()
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .child(kit::text_field(window, "connect-address", address_input).small().build()))
                       .child(kit::button(window, "connect-typed")
                                  .label("Connect")
                                  .primary()
                                  .small()
                                  .disabled(busy)
                                  .on_click([weak](const gui::ClickEvent&, gui::Window& w, App& a) {
                                      weak.update_if_live(
                                          a, [&](ConnectForm& f, Cx& fcx) { f.connect_typed_address(w, fcx); });
                                  })))
            .child(gui::div().text_xs().whitespace_normal().text_color(muted).child(
                "A device that already listens on the network: after `adb tcpip 5555`, or with Wireless debugging "
                "on. Port 5555 unless one is given.")));

    gui::Element pairing = gui::div().flex_col().gap(gui::rem(0.5f)).items_start();
    pairing.child(kit::button(window, "pair-toggle")
                      .label("Pair with a code")
                      .icon(show_pairing ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                      .ghost()
                      .small()
                      .on_click([weak](const gui::ClickEvent&, gui::Window&, App& a) {
                          weak.update_if_live(a, [](ConnectForm& f, Cx& fcx) { f.toggle_pairing(fcx); });
                      }));
    // The inputs belong to the form, not to these elements, so their texts survive while the
    // section is folded.
    if (show_pairing) {
        pairing.child(gui::div()
                          .id("pair-hint")
                          .text_xs()
                          .whitespace_normal()
                          .text_color(muted)
                          .child("Once per phone (Android 11 or later): on the phone, open Developer options \u2192 "
                                 "Wireless debugging "
                                 "\u2192 Pair device with pairing code."));
        pairing.child(
            gui::div().w_full().child(kit::text_field(window, "pair-address", pair_address_input).small().build()));
        pairing.child(gui::div().w_full().child(kit::text_field(window, "pair-code", pair_code_input).small().build()));
        pairing.child(gui::div().w_full().child(
            kit::text_field(window, "pair-connect-address", pair_connect_input).small().build()));
        pairing.child(gui::div().flex_row().items_center().child(
            kit::button(window, "pair")
                .label("Pair and connect")
                .primary()
                .small()
                .disabled(busy)
                .on_click([weak](const gui::ClickEvent&, gui::Window& w, App& a) {
                    weak.update_if_live(a, [&](ConnectForm& f, Cx& fcx) { f.pair(w, fcx); });
                })));
    }
    root.child(std::move(pairing));

    // An idle status draws nothing. Both other states use the id "connect-status-text", so the
    // text is found in the same place whether it reports progress or a problem.
    if (status.kind == FormStatus::Kind::Working) {
        root.child(gui::div()
                       .id("connect-status")
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5f))
                       .text_xs()
                       .text_color(muted)
                       .child(ui::Loader{.id = "connect-busy"}.render(window, cx.app()))
                       .child(gui::div().id("connect-status-text").child(status.text)));
    } else if (status.kind == FormStatus::Kind::Problem) {
        // The alert role lets assistive technology announce the problem, which appears at the
        // bottom, away from the button that was pressed.
        root.child(gui::div().flex_row().child(gui::div()
                                                   .id("connect-status-text")
                                                   .w_full()
                                                   .text_xs()
                                                   .whitespace_normal()
                                                   .role(gui::AccessRole::Alert)
                                                   .text_color(kit::color(app, "danger.background"))
                                                   .child(status.text)));
    }
    return root;
}

}  // namespace device_views
