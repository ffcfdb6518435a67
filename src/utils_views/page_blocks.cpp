/*
 * Builds the elements that utility pages share and runs the copy and save actions behind them.
 * Rendering a Value ties its row to a CopiedFlag kept under the row's id; a click goes to
 * copy_value, which writes the clipboard, sets the flag and starts the clear_copied task that
 * resets it. Saving goes from a path prompt to a background write and ends in a notification, if
 * the window is still there. Colours and corner radii come from the theme at the time of each
 * call, so a redraw picks up a changed theme.
 */
#include "utils_views/page_blocks.h"

#include <algorithm>

#include <filesystem>

#include <QStandardPaths>

#include <fmt/format.h>

#include "base/utf8.h"
#include "gui/services.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "platform/replace_file.h"
#include "runtime/task.h"
#include "utils/catalogue.h"

namespace utils {

namespace {

// The entity is taken by value so that the coroutine's frame keeps its own handle across the wait;
// a reference would dangle once copy_value had returned. The app is held by reference and must
// outlive the wait.
runtime::Task<void> clear_copied(runtime::App& app, runtime::Entity<CopiedFlag> flag) {
    co_await app.timer(copied_for);
    (void)flag.update(app, [](CopiedFlag& f, runtime::Context<CopiedFlag>& cx) {
        f.copied = false;
        cx.notify();
    });
}

// Multiplies the alpha instead of replacing it, so a theme colour that is already translucent
// stays fainter in proportion: alpha 0.5 with a share of 0.08 gives 0.04, an opaque colour gives
// 0.08.
QColor faded(QColor color, float share) {
    color.setAlphaF(color.alphaF() * share);
    return color;
}

float radius(const runtime::App& app) { return kit::active_theme(app).radius; }

}  // namespace

QColor tone_color(const runtime::App& app, Tone tone) {
    switch (tone) {
        case Tone::Success:
            return kit::color(app, "success.background");
        case Tone::Warning:
            return kit::color(app, "warning.background");
        case Tone::Danger:
            return kit::color(app, "danger.background");
        // Leaves the switch for the return below it, which also serves a value outside the enum,
        // so that each path returns a colour.
        case Tone::Muted:
            break;
    }
    return kit::color(app, "muted.foreground");
}

Value Value::make(std::string id, std::string label, std::string value) {
    Value row;
    row.id = std::move(id);
    row.label = std::move(label);
    row.value = std::move(value);
    return row;
}

// Works on the temporary that make returns and hands back that same object, not a new one. The
// result must be moved into a Value or rendered within the same expression, before the temporary
// ends.
Value&& Value::with_note(std::string text) && {
    note = std::move(text);
    return std::move(*this);
}

// Two clicks at 0 s and 1 s start two resets, due at 1.4 s and 2.4 s; the mark goes at 1.4 s and
// the later reset finds it already cleared.
void copy_value(const std::string& value, const runtime::Entity<CopiedFlag>& flag, gui::Window& window,
                runtime::App& app) {
    window.clipboard().write(gui::ClipboardText{value, {}});
    (void)flag.update(app, [](CopiedFlag& f, runtime::Context<CopiedFlag>& cx) {
        f.copied = true;
        cx.notify();
    });
    // Nothing here keeps the task, so it is detached to run on after this function has returned.
    app.spawn(clear_copied(app, flag)).detach();
}

// The id keys the copied flag, names the row element and is the stem of the hover group and of the
// mark's id, so rows shown together need different ids. Rendering uses the Value up, which is why
// it can only be called on a temporary or a moved one.
gui::Element Value::render(gui::Window& window, runtime::App& app) && {
    auto flag = window.use_state<CopiedFlag>(id, [] { return CopiedFlag{}; });
    const bool copied = flag.read(app).copied;
    const std::string group = "value-" + id;
    const QColor muted = kit::color(app, "muted.foreground");
    // A column, so that the text takes the row's width and a long word breaks.
    gui::Element shown =
        gui::div().flex_col().grow().shrink().basis(gui::px(0)).min_w(gui::px(0)).text_size(gui::rem(0.875f));
    if (mono) shown.font_family(kit::active_theme(app).mono_font_family);
    // A colour set on the row wins over the theme's foreground.
    shown.text_color(color ? *color : kit::color(app, "foreground"));
    shown.child(value);
    // The label's width is given in pixels at 16 to the rem and turned into rem, so that it grows
    // with the text size: the default 112 becomes 7 rem. All rows with the same width line up
    // their values.
    gui::Element row = gui::div()
                           .id(id)
                           .group(group)
                           .flex_row()
                           .w_full()
                           .items_start()
                           .gap(gui::rem(0.75f))
                           .py(gui::rem(0.25f))
                           .px(gui::rem(0.5f))
                           .rounded(gui::px(radius(app)))
                           .cursor_pointer()
                           .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
                           .tooltip("Click to copy")
                           .child(gui::div()
                                      .w(gui::rem(label_width / 16.0f))
                                      .flex_none()
                                      .pt(gui::rem(0.125f))
                                      .text_size(gui::rem(0.75f))
                                      .text_color(muted)
                                      .child(label))
                           .child(std::move(shown));
    if (note)
        row.child(
            gui::div().flex_none().pt(gui::rem(0.125f)).text_size(gui::rem(0.75f)).text_color(muted).child(*note));
    gui::Element mark = gui::svg(copied ? "icons/check.svg" : "icons/copy.svg")
                            .id(id + "-mark")
                            .flex_none()
                            .mt(gui::rem(0.125f))
                            .size(gui::rem(0.875f));
    // The check mark shows without hovering, so that a copy is confirmed even when the pointer has
    // moved on; the copy icon appears only while the pointer is over the row's group.
    if (copied) {
        mark.text_color(kit::color(app, "success.background"));
    } else {
        mark.text_color(muted).invisible().group_hover(group, gui::paint().visible());
    }
    row.child(std::move(mark));
    // The handler runs long after this Value is gone, so it holds its own copy of the text and a
    // handle to the flag. The text copied is the bare value, without label or note.
    row.on_click([value = value, flag](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        copy_value(value, flag, w, a);
    });
    return row;
}

gui::Element utility_page(const runtime::App& app, std::string_view id, std::optional<gui::Element> trailing) {
    // An id the catalogue does not know is shown as its own title instead of failing.
    const UtilityEntry* row = utility_by_id(id);
    // The zero basis and zero minimum width let the title become narrower than its text. Without
    // them a long title would push the trailing controls out of the bar before the ellipsis could
    // take effect.
    gui::Element title = gui::div()
                             .grow()
                             .shrink()
                             .basis(gui::px(0))
                             .min_w(gui::px(0))
                             .overflow_hidden()
                             .whitespace_nowrap()
                             .text_ellipsis()
                             .text_size(gui::rem(1))
                             .font_weight(600)
                             .text_color(kit::color(app, "foreground"))
                             .child(std::string(row ? row->name : id));
    gui::Element bar = gui::div()
                           .id(fmt::format("utility-{}-title", id))
                           .flex_row()
                           .items_center()
                           .h(gui::rem(1.75f))
                           .gap(gui::rem(0.75f))
                           .flex_none()
                           .child(std::move(title));
    if (trailing) bar.child(std::move(*trailing));
    return bar;
}

gui::Element utility_input_page(gui::Window& window, runtime::App& app, std::string_view id, const kit::TabBar& modes) {
    return utility_page(app, id, modes.render(window, app));
}

// Returns a bar without tabs; the caller fills in the tabs, the selected index and the handler, as
// line_order_bar and cron_zone_bar do.
kit::TabBar modes_bar(std::string id) {
    return kit::TabBar{.id = std::move(id), .tabs = {}, .selected = 0, .variant = kit::TabVariant::Segmented};
}

gui::Element field_label(const runtime::App& app, std::string text) {
    return gui::div().text_size(gui::rem(0.75f)).text_color(kit::color(app, "muted.foreground")).child(std::move(text));
}

gui::Element section_caption(const runtime::App& app, std::string text) {
    return gui::div()
        .pt(gui::rem(0.25f))
        .px(gui::rem(0.5f))
        .text_size(gui::rem(0.75f))
        .font_weight(500)
        .text_color(kit::color(app, "muted.foreground"))
        .child(std::move(text));
}

gui::Element empty_hint(const runtime::App& app, std::string text) {
    return gui::div()
        .p(gui::rem(0.5f))
        .text_size(gui::rem(0.875f))
        .text_color(kit::color(app, "muted.foreground"))
        .child(std::move(text));
}

gui::Element note_box(const runtime::App& app, std::string message) {
    const QColor danger = kit::color(app, "danger.background");
    return gui::div()
        .p(gui::rem(0.5f))
        .rounded(gui::px(radius(app)))
        .bg(faded(danger, 0.08f))
        .text_size(gui::rem(0.875f))
        .text_color(danger)
        .child(std::move(message));
}

gui::Element tone_badge(const runtime::App& app, std::string text, Tone tone) {
    const QColor color = tone_color(app, tone);
    // The outer row keeps the pill at the width of its text where a column parent would stretch
    // it. The radius of 9999 is larger than half of any badge's height, which gives fully round
    // ends.
    return gui::div().flex_row().items_center().flex_none().child(gui::div()
                                                                      .px(gui::rem(0.375f))
                                                                      .py(gui::rem(0.125f))
                                                                      .rounded(gui::px(9999))
                                                                      .bg(faded(color, 0.14f))
                                                                      .text_color(color)
                                                                      .text_size(gui::rem(0.75f))
                                                                      .font_weight(500)
                                                                      .child(std::move(text)));
}

// Handed back before it is built, so that the caller can still add a click handler or disable it,
// as clear_text_button does.
kit::Button icon_button(gui::Window& window, std::string id, QString icon, std::string label) {
    kit::Button button(window, std::move(id));
    button.ghost().xsmall().icon(std::move(icon)).label(std::move(label));
    return button;
}

kit::Button save_button(gui::Window& window, std::string id, std::string label) {
    return icon_button(window, std::move(id), "icons/arrow-down.svg", std::move(label));
}

gui::Element bordered_box(const runtime::App& app) {
    return gui::div().rounded(gui::px(radius(app))).bg(faded(kit::color(app, "muted.background"), 0.5f));
}

gui::Element count_tile(const runtime::App& app, std::uint64_t count, std::string label) {
    // A zero basis with grow shares a row's width evenly between tiles, whatever their numbers and
    // labels; the minimum of 5.25 rem, 84 pixels at 16 to the rem, stops them from being squeezed
    // further.
    return gui::div()
        .flex_col()
        .grow()
        .shrink()
        .basis(gui::px(0))
        .min_w(gui::rem(5.25f))
        .p(gui::rem(0.5f))
        .rounded(gui::px(radius(app)))
        .bg(faded(kit::color(app, "muted.background"), 0.5f))
        .child(gui::div().text_size(gui::rem(1.125f)).font_weight(600).child(fmt::format("{}", count)))
        .child(gui::div()
                   .text_size(gui::rem(0.75f))
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(std::move(label)));
}

gui::Element option_checkbox(gui::Window& window, std::string id, std::string label, bool checked,
                             std::function<void(bool checked, gui::Window&, runtime::App&)> set) {
    return kit::checkbox(window, std::move(id)).label(std::move(label)).checked(checked).on_change(std::move(set));
}

kit::TabBar line_order_bar(LineOrder order, std::function<void(LineOrder, gui::Window&, runtime::App&)> set) {
    // Ties each tab to its order by position, so it must list the orders in the same sequence as
    // the tabs below. It is read in both directions: ByLength is found at index 2 and selects the
    // third tab, and a click on index 2 gives ByLength back.
    constexpr LineOrder by_item[] = {LineOrder::Keep, LineOrder::AToZ, LineOrder::ByLength};
    kit::TabBar bar = modes_bar("text-sort");
    bar.tabs = {{.id = "text-sort-keep", .label = "Keep order"},
                {.id = "text-sort-a-z", .label = "A to Z"},
                {.id = "text-sort-length", .label = "By length"}};
    bar.selected = static_cast<std::size_t>(std::ranges::find(by_item, order) - std::begin(by_item));
    // The array is copied into the handler, because the local one is gone by the time a tab is
    // clicked. The bounds check drops an index that has no order, which matters if a tab is ever
    // added without its entry.
    bar.on_select = [set = std::move(set), by_item](std::size_t index, gui::Window& w, runtime::App& app) {
        if (index < std::size(by_item)) set(by_item[index], w, app);
    };
    return bar;
}

kit::TabBar cron_zone_bar(bool utc, std::function<void(bool utc, gui::Window&, runtime::App&)> set) {
    kit::TabBar bar = modes_bar("cron-zone");
    bar.tabs = {{.id = "cron-zone-local", .label = "Local time"}, {.id = "cron-zone-utc", .label = "UTC"}};
    // The handler below must stay the inverse of this: index 1 stands for UTC here and is read
    // back there as true.
    bar.selected = utc ? 1 : 0;
    bar.on_select = [set = std::move(set)](std::size_t index, gui::Window& w, runtime::App& app) {
        set(index != 0, w, app);
    };
    return bar;
}

runtime::Entity<editor::CodeEditor> new_editor_input(std::string_view language, std::string placeholder,
                                                     runtime::App& app) {
    return app.new_entity<editor::CodeEditor>([&](runtime::Context<editor::CodeEditor>& cx) {
        editor::CodeEditor input(cx);
        // Starts from the editor's own settings, so that whatever is not named here keeps its
        // default.
        editor::EditorSettings settings = input.settings();
        settings.line_numbers = true;
        settings.soft_wrap = true;
        settings.placeholder = std::move(placeholder);
        input.set_settings(std::move(settings), cx);
        // With an empty language the call is left out and the editor stays as it was constructed,
        // which suits a result that is plain text.
        if (!language.empty()) input.set_language(language, cx);
        return input;
    });
}

// Enter adds a line here instead of submitting, since the text worked on may span many lines;
// new_line_input leaves the mode and the Enter key at their defaults.
gui::TextInput new_input(std::string placeholder) {
    return gui::TextInput({.mode = gui::InputMode::MultiLine,
                           .placeholder = std::move(placeholder),
                           .rows = {4, 12},
                           .enter = gui::EnterKey::NewLine,
                           .keeping = gui::not_kept("a utility's input, pasted in to be worked on there and then")});
}

gui::TextInput new_line_input(std::string placeholder) {
    return gui::TextInput({.placeholder = std::move(placeholder)});
}

std::vector<gui::Element> labelled_rows(gui::Window& window, runtime::App& app, std::string_view prefix,
                                        const std::vector<std::pair<std::string, std::string>>& rows,
                                        float label_width) {
    std::vector<gui::Element> out;
    out.reserve(rows.size());
    for (const auto& [label, text] : rows) {
        // The id is the prefix followed by the label, for instance "case-" and "Title" giving
        // "case-Title". Labels within one call must therefore differ, or two rows would have the
        // same id.
        Value row = Value::make(std::string(prefix) + label, label, text);
        row.label_width = label_width;
        out.push_back(std::move(row).render(window, app));
    }
    return out;
}

std::vector<gui::Element> hidden_char_rows(gui::Window& window, runtime::App& app,
                                           const std::vector<HiddenChar>& findings, std::size_t limit) {
    std::vector<gui::Element> out;
    // Stops at the limit without a sign that more were found; a caller that wants to tell must
    // compare the size of the findings with the limit itself.
    for (std::size_t n = 0; n < findings.size() && n < limit; ++n) {
        const HiddenChar& found = findings[n];
        Value row = Value::make(fmt::format("text-odd-{}", n),
                                fmt::format("Line {}, char {}", found.line, found.index + 1), std::string(found.name))
                        .with_note(found.code);
        // The value is a name in words, so it is set in the normal font.
        row.mono = false;
        out.push_back(std::move(row).render(window, app));
    }
    return out;
}

QString save_folder() {
    for (QStandardPaths::StandardLocation place : {QStandardPaths::DownloadLocation, QStandardPaths::HomeLocation}) {
        // Qt gives an empty string when it cannot determine a location, and the loop then tries
        // the next one. If both are empty, the result is the process's working directory.
        const QString folder = QStandardPaths::writableLocation(place);
        if (!folder.isEmpty()) return folder;
    }
    return ".";
}

// The bytes are shared, not copied, on their way through the prompt, the task and the background
// job, and stay alive until the last of these is done with them. The window is held weakly, so
// that neither an open prompt nor a slow write keeps a closed window alive.
void save_as_file(gui::Window& window, runtime::App& app, QString name, std::shared_ptr<const std::string> bytes,
                  std::string notice_id) {
    gui::services(app).paths->prompt(
        {.files = true,
         .folders = false,
         .multiple = false,
         .confirm_label = "Save",
         .start_folder = save_folder(),
         .save_name = std::move(name)},
        [bytes = std::move(bytes), notice_id = std::move(notice_id), window = window.weak_handle(),
         &app](std::optional<std::vector<QString>> chosen) {
            // No answer, an empty list and an empty path all count as a cancel.
            if (!chosen || chosen->empty() || chosen->front().isEmpty()) return;
            const std::filesystem::path path = chosen->front().toStdString();
            // The lambda captures nothing and gets its data as parameters for a reason: a
            // coroutine copies its parameters into its frame, while captures live in the lambda
            // object, a temporary that is gone after this statement. Captures turned to here would
            // dangle after the first wait.
            app.spawn([](std::filesystem::path target, std::shared_ptr<const std::string> data, std::string id,
                         auto handle, runtime::App& a) -> runtime::Task<void> {
                   // The job takes copies of the path and of the shared pointer, so it does not
                   // depend on the coroutine's frame while it writes in the background.
                   auto job = a.background().spawn(
                       [target, data] { return platform::replace_file(platform::Unconfined{target}, *data); });
                   base::Result<void> written = co_await std::move(job);
                   // Looked up only after the write, as the window may have closed meanwhile. In
                   // that case the outcome goes untold, but the file has been written or has
                   // failed all the same.
                   auto alive = handle.lock();
                   if (!alive) co_return;
                   gui::Notification notice;
                   notice.id = std::move(id);
                   // Only the file's name is told, not its folder. A name on disk need not be
                   // valid UTF-8, hence the lossy conversion before it is put into the text.
                   notice.text = written ? fmt::format("Saved {}.", base::lossy_utf8(target.filename().string()))
                                         : fmt::format("Could not save it: {}", written.error().with_causes());
                   notice.kind = written ? gui::NotificationKind::Success : gui::NotificationKind::Error;
                   (**alive).notify(std::move(notice));
               }(path, bytes, notice_id, window, app))
                .detach();
        });
}

}  // namespace utils
