/*
 * Offers one app out of a list and reports the pick as an event, leaving it to the subscriber to
 * act on it. The owner feeds in the installed packages and whether the project's own entry is
 * offered, then calls `open_with` each time the popover opens. Clicks on rows and Enter in the
 * search field both end in `pick`. Drawing and Enter share `matching`, so Enter takes the first
 * app listed.
 */
#include "device_log_views/app_picker.h"

#include <QString>

#include "kit/label.h"
#include "kit/text_field.h"
#include "kit/theme.h"

namespace device_log_views {

namespace {

// Goes through QString so that letters outside ASCII are lowered too. The query and the test for
// an active search both use it, so a field of blanks counts as no search in both places.
std::string lowered_trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toLower().toStdString();
}

}  // namespace

runtime::Entity<AppPicker> AppPicker::create(runtime::App& app) {
    auto picker = app.new_entity<AppPicker>([](Cx&) { return AppPicker(); });
    // Hooked up after the entity exists, since the handler needs a weak handle to it; a strong one
    // would let the picker's own field keep the picker alive.
    picker.read(app).m_search.on_event(
        [weak = picker.downgrade()](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [&](AppPicker& p, Cx& cx) {
                if (event == gui::TextInputEvent::Changed) {
                    cx.notify();
                } else if (event == gui::TextInputEvent::Submitted) {
                    // With a blank query this is the first installed app, not "All apps"; with no
                    // match Enter does nothing.
                    if (auto found = p.matching(); !found.empty()) p.pick(found.front(), cx);
                }
            });
        });
    return picker;
}

void AppPicker::set_packages(std::vector<std::string> packages, Cx& cx) {
    m_apps = std::move(packages);
    cx.notify();
}

void AppPicker::set_offer_mine(bool offer, Cx& cx) {
    if (m_offer_mine == offer) return;
    m_offer_mine = offer;
    cx.notify();
}

void AppPicker::open_with(std::optional<std::string> choice, gui::Window& window, Cx& cx) {
    m_choice = std::move(choice);
    // The field is drawn only once the popover opened, so its focus waits for the update to end.
    cx.defer([search = m_search, win = &window] {
        search.model().set_text("");
        search.focus_handle().focus(*win);
    });
    cx.notify();
}

// Emits without touching `m_choice`, so the check mark moves only when `open_with` is next given a
// choice.
void AppPicker::pick(std::optional<std::string> value, Cx& cx) { cx.emit(AppChosen{std::move(value)}); }

std::vector<std::string> AppPicker::matching() const {
    const std::string query = lowered_trimmed(m_search.text());
    std::vector<std::string> found;
    for (const std::string& app : m_apps) {
        // A blank query keeps each app. Otherwise case is ignored and the match may lie anywhere:
        // " Chro " becomes "chro" and finds "com.android.chrome".
        if (query.empty() || QString::fromStdString(app).toLower().toStdString().find(query) != std::string::npos) {
            found.push_back(app);
        }
    }
    return found;
}

gui::Element AppPicker::render(gui::Window& window, Cx& cx) {
    const auto weak = cx.weak_entity();
    const bool searching = !lowered_trimmed(m_search.text()).empty();
    const QColor active = kit::color(cx.app(), "list.active.background");
    const QColor hover = kit::color(cx.app(), "list.hover.background");
    // Two empty optionals compare equal, so a missing choice marks "All apps", whose value is also
    // none.
    auto row = [&](std::string id, std::string label, std::optional<std::string> value) {
        const bool chosen = value == m_choice;
        auto element = gui::div()
                           .id(std::move(id))
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.375))
                           .px(gui::rem(0.5))
                           .py(gui::rem(0.25))
                           .rounded(gui::rem(0.25))
                           .text_size(gui::rem(0.8125))
                           .cursor_pointer()
                           .hover(gui::PaintStyle{}.bg(hover))
                           .selected(chosen)
                           .on_click([weak, value](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                               (void)weak.update(app, [&](AppPicker& p, Cx& pcx) { p.pick(value, pcx); });
                           });
        if (chosen) element.bg(active);
        // The check's column has its width in unchosen rows too, which keeps the labels aligned.
        element.child(gui::div().w(gui::rem(0.875)).child(chosen ? gui::svg("icons/check.svg") : gui::div()));
        element.child(gui::div().truncate().min_w(gui::px(0)).grow().child(gui::text(std::move(label))));
        return element;
    };

    auto list = gui::div().id("logcat-app-list").flex_col().gap(gui::px(1)).max_h(gui::rem(20)).overflow_y_scroll();
    // The fixed entries are not apps the search could match, so they and their divider give way
    // once there is a query.
    if (!searching) {
        list.child(row("logcat-app-all", "All apps", std::nullopt));
        if (m_offer_mine) list.child(row("logcat-app-mine", "This project", "mine"));
        list.child(gui::div().h(gui::px(1)).my(gui::rem(0.25)).bg(kit::color(cx.app(), "border")));
    }
    const auto found = matching();
    for (const std::string& app : found) list.child(row("logcat-app-" + app, app, app));
    if (found.empty()) {
        list.child(kit::label(window, searching ? "No app of that name is installed." : "No apps installed.")
                       .id("logcat-app-none")
                       .small()
                       .muted());
    }
    return gui::div()
        .id("logcat-app-picker-content")
        .flex_col()
        .gap(gui::rem(0.375))
        .w(gui::rem(18))
        .child(kit::text_field(window, "logcat-app-search", m_search).small().prefix_icon("icons/search.svg"))
        .child(std::move(list));
}

}  // namespace device_log_views
