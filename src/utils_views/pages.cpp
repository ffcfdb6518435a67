/*
 * Makes the page for a tool's id and wraps it as a ToolPage, a set of closures that draw it, put
 * text into it and focus it, so that the caller need not know the page's class. build_tool_page
 * tests the ids in turn, asks text_tool_page for a group of them and falls back to Plain. The Unix
 * time page is implemented here too: typing, zone changes and a one-second ticker merely ask for a
 * redraw, and each render reads the inputs again and works out all rows from them. Its zone list
 * is saved after each change.
 */
#include "utils_views/pages.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "gui/view.h"
#include "kit/copy_button.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "utils/paste_suggestion.h"
#include "utils/unix_time.h"
#include "utils_views/data_pages.h"
#include "utils_views/page_blocks.h"
#include "utils_views/table_pages.h"
#include "utils_views/tool_pages.h"

namespace utils {

namespace {

// Hides the page's class behind closures that each hold their own handle to the entity. Callers
// name V explicitly, because it cannot be deduced from lambdas passed where a std::function is
// expected.
template <class V>
ToolPage page_of(runtime::Entity<V> entity, std::string_view type_name,
                 std::function<void(V&, std::string, gui::Window&, runtime::Context<V>&)> set_text,
                 std::function<gui::FocusHandle(const V&)> focus) {
    return ToolPage{
        .view = [entity] { return gui::view(entity); },
        .type_name = type_name,
        .set_text =
            [entity, set_text](std::string text, gui::Window& w, runtime::App& app) {
                entity.update(app, [&](V& v, runtime::Context<V>& cx) { set_text(v, std::move(text), w, cx); });
            },
        // The focus moves outside the page's update: the input it leaves
        // tells its page.
        .focus = [entity, focus](gui::Window& w, runtime::App& app) { w.focus(focus(entity.read(app))); },
    };
}

// The zero minimum height lets the column be smaller than its content, so that a scrolling child
// can scroll instead of stretching the page.
gui::Element page_column() { return gui::div().flex_col().w_full().h_full().gap(gui::rem(0.75f)).min_h(gui::px(0)); }

}  // namespace

std::optional<gui::Element> suggestion_banner(gui::Window& window, runtime::App& app, const std::string& text,
                                              const UtilityContext& context) {
    // The current tool's id goes along with the text, so that the suggestion can take into account
    // which page is asking. No suggestion means no banner at all, and the caller adds nothing.
    const std::optional<std::string_view> id = suggestion_for(text, context.id);
    if (!id) return std::nullopt;
    const UtilityEntry* row = utility_by_id(*id);
    QColor tint = kit::color(app, "info.background");
    // Taken before the alpha is lowered: the icon is drawn in the full colour, the background at 8
    // percent of its alpha.
    const QColor info = tint;
    tint.setAlphaF(tint.alphaF() * 0.08f);
    // The button's handler owns copies of the target id and of the text, since both the view
    // returned by the suggestion and the caller's string may be gone when it is clicked.
    kit::Button open(window, "utility-open-suggested");
    open.label(fmt::format("Open in {}", row->name))
        .xsmall()
        .on_click([open_utility = context.open_utility, target = std::string(*id), text](
                      const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            // The other page opens once this click has been handled.
            a.defer([open_utility, target, text, window = w.weak_handle()](runtime::App& later) {
                // The window is held weakly across the delay; if it closed in between, nothing
                // opens.
                if (auto alive = window.lock()) open_utility(target, text, **alive, later);
            });
        });
    return gui::div()
        .id("utility-suggestion")
        .flex_row()
        .items_center()
        .py(gui::rem(0.25f))
        .px(gui::rem(0.5f))
        .gap(gui::rem(0.5f))
        .rounded(gui::px(kit::active_theme(app).radius))
        .bg(tint)
        .text_size(gui::rem(0.875f))
        .child(gui::svg("icons/info.svg").flex_none().size(gui::rem(1)).text_color(info))
        .child(gui::div().grow().min_w(gui::px(0)).child(fmt::format("This looks like {}.", suggestion_phrase(*id))))
        .child(std::move(open).build());
}

// Writes the whole list in its present order, which is also the order of the rows. The closure
// owns the finished list, so later changes to the page's zones do not reach a write that is still
// waiting.
void save_time_zones(runtime::App& app, const store::StoreHandle& store, const std::vector<std::string>& zones) {
    // Begun as an array so that removing the last zone stores an empty list, which differs from
    // having no list stored.
    base::Json list = base::Json::array();
    for (const std::string& zone : zones) list.push_back(zone);
    // The page holds the zones; the store only remembers them for the next
    // time, so nobody waits for the write and a later list replaces one
    // still to be retried.
    store::write_latest_in_background(
        app, store, std::string(time_zones_key), "remembering the time zones",
        [list = std::move(list)](const store::StoreHandle& s) { return store::set_setting(s, time_zones_key, list); });
}

UnixTime::UnixTime(UtilityContext context_, runtime::WeakEntity<UnixTime> self_)
    : context(std::move(context_)),
      zones(store::get_json_setting(context.store, time_zones_key)),
      all_zones(&zone_names()),
      zone_input(new_line_input("Add a time zone: type a city (Berlin, New York, Tokyo)")),
      input(new_line_input("A Unix time (s, ms, µs or ns), an ISO date, an HTTP date… or nothing for now")),
      self(std::move(self_)) {
    // The handler is kept by an input that the page itself owns, so it holds the page weakly; a
    // strong handle would form a cycle and the page would never be freed. It captures the member,
    // because the parameter self_ has been moved from by now.
    input.on_event([self = self](gui::TextInputEvent, const std::string&, gui::Window&, runtime::App& app) {
        self.update_if_live(app, [](UnixTime&, runtime::Context<UnixTime>& cx) { cx.notify(); });
    });
    zone_input.on_event(
        [self = self](gui::TextInputEvent event, const std::string& text, gui::Window& window, runtime::App& app) {
            // Other events change neither the text nor the offers drawn from it, so they need no
            // redraw.
            if (event != gui::TextInputEvent::Changed && event != gui::TextInputEvent::Submitted) return;
            self.update_if_live(app, [&](UnixTime& page, runtime::Context<UnixTime>& cx) {
                if (event == gui::TextInputEvent::Submitted) {
                    // Computed with the same arguments as the offers in render, so Enter adds the
                    // one shown first. With no offer, Enter does nothing and the typed text stays.
                    // The return skips the notify below because add_zone asks for a redraw itself.
                    const std::vector<std::string> offers = zone_suggestions(text, *page.all_zones, page.zones);
                    if (!offers.empty()) page.add_zone(offers.front(), window, cx);
                    return;
                }
                cx.notify();
            });
        });
}

void UnixTime::add_zone(std::string name, gui::Window& window, runtime::Context<UnixTime>& cx) {
    // Both tests guard the list: a zone listed twice would give two rows the same id, and a name
    // that find_zone does not know could not be shown. A refused name still clears the input and
    // redraws, just as an accepted one does, but nothing is saved.
    if (std::ranges::find(zones, name) == zones.end() && find_zone(name)) {
        zones.push_back(std::move(name));
        save_time_zones(cx.app(), context.store, zones);
    }
    zone_input.model().set_text("");
    (void)window;
    cx.notify();
}

void UnixTime::remove_zone(const std::string& name, runtime::Context<UnixTime>& cx) {
    // The name must not be a reference to an element of zones, because erasing moves elements
    // while it is still comparing with it. The remove button's handler meets this by passing its
    // own copy.
    std::erase(zones, name);
    save_time_zones(cx.app(), context.store, zones);
    cx.notify();
}

void UnixTime::paste(gui::Window& window, runtime::Context<UnixTime>& cx) {
    const std::optional<std::string> text = window.clipboard().read_text();
    if (!text) return;
    // Trimmed because copied text often brings a line break or spaces with it. Text set this way
    // raises no change event, so the redraw has to be asked for below.
    input.model().set_text(base::trim_unicode_space(*text));
    cx.notify();
}

// Must be called once for the page to follow the clock. The task is kept in the page and holds the
// page only weakly, so it does not keep it alive; when the page is gone, the update fails and the
// loop ends, at the latest one second after.
void UnixTime::start_ticking(runtime::Context<UnixTime>& cx) {
    ticker = cx.spawn([](runtime::WeakEntity<UnixTime> page, runtime::App& app) -> runtime::Task<void> {
        for (;;) {
            // Waits before the first notify, as a newly opened page is drawn without being asked.
            co_await app.timer(std::chrono::seconds(1));
            if (!page.update(app, [](UnixTime&, runtime::Context<UnixTime>& pcx) { pcx.notify(); })) co_return;
        }
    });
}

gui::Element UnixTime::render(gui::Window& window, runtime::Context<UnixTime>& cx) {
    runtime::App& app = cx.app();
    // Read once per render, so that the "Now" row and the relative time below are measured from
    // the same second.
    const std::int64_t now = unix_now();
    kit::Button paste_button = icon_button(window, "utility-paste", "icons/clipboard-paste.svg", "Paste");
    paste_button.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        self.update_if_live(a, [&](UnixTime& page, runtime::Context<UnixTime>& pcx) { page.paste(w, pcx); });
    });
    // Label and label width are empty because the caption "Now" stands beside the row as a label
    // of its own; a click copies just the number.
    Value now_row = Value::make("time-now", "", fmt::format("{}", now));
    now_row.label_width = 0;
    gui::Element column = page_column().id("utility-time").gap(gui::rem(0.5f));
    column.child(utility_page(app, context.id,
                              gui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(gui::rem(0.5f))
                                  .child(field_label(app, "Now"))
                                  .child(std::move(now_row).render(window, app))));
    column.child(gui::div()
                     .flex_row()
                     .items_center()
                     .gap(gui::rem(0.25f))
                     .child(gui::div().flex_1().min_w(gui::px(0)).child(kit::text_field(window, "time-input", input)))
                     .child(paste_button.build()));
    // Only this part scrolls, so the title and the time input stay in place above a long list of
    // zones.
    gui::Element body = gui::div().id("time-body").flex_col().w_full().gap(gui::rem(0.5f)).overflow_y_scroll();
    // Read again on each render with nothing kept between them. A blank input stands for the
    // present moment, so its rows move on with each tick.
    const base::Result<TimeReading> reading = read_time(input.text());
    if (!reading) {
        gui::Element failed = gui::div().flex_col().gap(gui::rem(0.5f));
        failed.child(note_box(app, reading.error().with_causes()).id("time-error"));
        // Offered only where the text could not be read as a time, for then it may belong to
        // another tool.
        if (auto banner = suggestion_banner(window, app, input.text(), context)) failed.child(std::move(*banner));
        body.child(std::move(failed));
    } else {
        const TimeReading& r = *reading;
        const Zone here = local_zone();
        gui::Element rows = gui::div().id("time-rows").flex_col().w_full().gap(gui::rem(0.125f));
        std::string caption;
        if (base::is_blank(input.text())) {
            caption = "Now";
        } else {
            // Indexed by the value of the unit, so the words must follow the order of TimeUnit's
            // values. Date has no word here and is tested for first, which keeps it from being
            // used as an index.
            static constexpr std::string_view unit_words[] = {"seconds", "milliseconds", "microseconds", "nanoseconds"};
            const std::string relative = relative_time(r.seconds, now);
            caption = r.unit == TimeUnit::Date
                          ? "A date \u00b7 " + relative
                          : fmt::format("Read as {} \u00b7 {}", unit_words[static_cast<std::size_t>(r.unit)], relative);
        }
        rows.child(gui::div().flex_row().child(tone_badge(app, std::move(caption), Tone::Muted).id("time-caption")));
        rows.child(Value::make("time-seconds", "Unix seconds", fmt::format("{}", r.seconds)).render(window, app));
        // Whole milliseconds, with the rest cut off: 1700000000 seconds and 123456789 nanoseconds
        // give 1700000000000 + 123 = 1700000000123.
        rows.child(Value::make("time-millis", "Unix milliseconds",
                               fmt::format("{}", r.seconds * 1000 + r.nanoseconds / 1'000'000))
                       .render(window, app));
        rows.child(
            Value::make("time-iso", "ISO 8601 (UTC)", format_iso_utc(r.seconds, r.nanoseconds)).render(window, app));
        rows.child(
            Value::make("time-local", "Here", format_time_in_zone(r.seconds, r.nanoseconds, here)).render(window, app));
        rows.child(
            Value::make("time-http", "HTTP / email", format_gmt_date(r.seconds, r.nanoseconds)).render(window, app));
        // Worked out in the local zone, since the same moment can fall on different days in
        // different zones. The value is a phrase, hence not in the monospaced font.
        Value day = Value::make("time-day", "Day", format_day_facts(r.seconds, r.nanoseconds, here));
        day.mono = false;
        rows.child(std::move(day).render(window, app));
        for (std::size_t i = 0; i < zones.size(); ++i) {
            const std::string& name = zones[i];
            const date::time_zone* zone = find_zone(name);
            // A remembered name that the zone data does not know gets no row but stays in the
            // list, so it is still saved and shows again once the name is known.
            if (!zone) continue;
            gui::Element line = gui::div().flex_row().items_center().w_full();
            line.child(
                gui::div()
                    .grow()
                    .min_w(gui::px(0))
                    .child(Value::make("time-zone-" + name, name, format_time_in_zone(r.seconds, r.nanoseconds, zone))
                               .render(window, app)));
            // The button's id uses the position, while its handler removes by name, so that a
            // click takes away the zone it was drawn for even if the list has shifted since.
            line.child(kit::icon_button(window, fmt::format("time-zone-remove-{}", i), "icons/close.svg")
                           .ghost()
                           .xsmall()
                           .tooltip("Remove " + name)
                           .on_click([self = self, name](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                               self.update_if_live(a, [&](UnixTime& page, runtime::Context<UnixTime>& pcx) {
                                   page.remove_zone(name, pcx);
                               });
                           }));
            rows.child(std::move(line));
        }
        body.child(std::move(rows));
    }
    // Built outside the branch above, so that zones can be added even while the time input holds
    // something unreadable.
    gui::Element zone_column = gui::div().flex_col().gap(gui::rem(0.25f));
    zone_column.child(kit::text_field(window, "time-zone-input", zone_input).small().prefix_icon("icons/globe.svg"));
    // The zones already listed are passed along with the typed text, and the offers are worked out
    // anew on each render, so adding or removing a zone is taken into account at once.
    const std::vector<std::string> offered = zone_suggestions(zone_input.text(), *all_zones, zones);
    if (!offered.empty()) {
        gui::Element offers = gui::div().id("time-offers").flex_row().flex_wrap().gap(gui::rem(0.25f));
        for (const std::string& name : offered) {
            kit::Button offer(window, "time-add-" + name);
            offer.label(name).outline().xsmall().on_click(
                [self = self, name](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                    self.update_if_live(
                        a, [&](UnixTime& page, runtime::Context<UnixTime>& pcx) { page.add_zone(name, w, pcx); });
                });
            offers.child(std::move(offer).build());
        }
        zone_column.child(std::move(offers));
    }
    body.child(std::move(zone_column));
    column.child(std::move(body));
    return column;
}

namespace {

// A page whose text is put into its main input as it stands.
template <class V>
ToolPage input_page(const UtilityContext& context, runtime::App& app, std::string_view type_name,
                    gui::TextInput V::*main) {
    // The page is constructed inside the entity's builder because only there is a weak handle to
    // itself to be had, and its input handlers need one.
    auto page = app.new_entity<V>([&](runtime::Context<V>& cx) { return V(context, cx.weak_entity()); });
    return page_of<V>(
        page, type_name,
        [main](V& v, std::string text, gui::Window&, runtime::Context<V>& cx) {
            (v.*main).model().set_text(text);
            // Only a redraw is asked for. A page that has to run something on new text needs a
            // setter of its own, as Plain gets below.
            cx.notify();
        },
        [main](const V& v) { return (v.*main).focus_handle(); });
}

// For pages whose main input is a code editor, an entity of its own and not a plain member. Their
// constructors also take the app, and text goes through the page's own method, so that the page
// can act on it. The two member pointers let one template serve pages with different names for
// both.
template <class V>
ToolPage editor_page(const UtilityContext& context, runtime::App& app, std::string_view type_name,
                     void (V::*set_text)(const std::string&, runtime::Context<V>&), EditorInput V::*main) {
    auto page = app.new_entity<V>([&](runtime::Context<V>& cx) { return V(context, cx.weak_entity(), cx.app()); });
    return ToolPage{
        .view = [page] { return gui::view(page); },
        .type_name = type_name,
        .set_text =
            [page, set_text](std::string text, gui::Window&, runtime::App& a) {
                page.update(a, [&](V& v, runtime::Context<V>& cx) { (v.*set_text)(text, cx); });
            },
        .focus =
            [page, main](gui::Window& w, runtime::App& a) {
                // The handle is copied out first, so that the page is no longer being read when
                // the editor is updated and the focus moves.
                const EditorInput editor = page.read(a).*main;
                editor.update(a, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>&) { e.focus(w); });
            },
    };
}

// The pages of the text, number, network, time and colour tools.
std::optional<ToolPage> text_tool_page(const UtilityContext& context, runtime::App& app) {
    // Answers only for the ids tested here; the caller goes on with its own when nothing comes
    // back.
    const std::string_view id = context.id;
    if (id == "regex") {
        auto page = app.new_entity<Regex>(
            [&](runtime::Context<Regex>& cx) { return Regex(context, cx.weak_entity(), cx.app()); });
        // Text goes through paste_text, while the focus goes to the pattern, which is what the
        // user has to write.
        return page_of<Regex>(
            page, "utils::Regex",
            [](Regex& v, std::string text, gui::Window&, runtime::Context<Regex>& cx) { v.paste_text(text, cx); },
            [](const Regex& v) { return v.pattern.focus_handle(); });
    }
    if (id == "diff") return editor_page<Diff>(context, app, "utils::Diff", &Diff::paste_text, &Diff::before);
    if (id == "markdown")
        return editor_page<Markdown>(context, app, "utils::Markdown", &Markdown::set_input, &Markdown::markdown_input);
    if (id == "text") return input_page<TextTools>(context, app, "utils::TextTools", &TextTools::input);
    if (id == "numbers") return input_page<Numbers>(context, app, "utils::Numbers", &Numbers::input);
    if (id == "cron") return input_page<Cron>(context, app, "utils::Cron", &Cron::input);
    if (id == "qr") return input_page<QrView>(context, app, "utils::QrView", &QrView::input);
    if (id == "jwt") {
        auto page = app.new_entity<Jwt>([&](runtime::Context<Jwt>& cx) { return Jwt(context, cx.weak_entity()); });
        // The text goes through set_token and not straight into the input, so the page hears of it
        // although setting an input's text raises no event.
        return page_of<Jwt>(
            page, "utils::Jwt",
            [](Jwt& v, std::string text, gui::Window&, runtime::Context<Jwt>& cx) { v.set_token(text, cx); },
            [](const Jwt& v) { return v.token.focus_handle(); });
    }
    if (id == "ip") {
        auto page = app.new_entity<Ip>([&](runtime::Context<Ip>& cx) { return Ip(context, cx.weak_entity()); });
        return page_of<Ip>(
            page, "utils::Ip",
            [](Ip& v, std::string text, gui::Window&, runtime::Context<Ip>& cx) {
                // Trimmed so that spaces or a line break copied along with the text do not end up
                // in the input.
                v.network_input.model().set_text(base::trim_unicode_space(text));
                cx.notify();
            },
            [](const Ip& v) { return v.network_input.focus_handle(); });
    }
    if (id == "color") {
        auto page = app.new_entity<ColorView>(
            [&](runtime::Context<ColorView>& cx) { return ColorView(context, cx.weak_entity()); });
        return page_of<ColorView>(
            page, "utils::ColorView",
            [](ColorView& v, std::string text, gui::Window&, runtime::Context<ColorView>& cx) {
                // Text such as " #ff8800 " reaches the page as "#ff8800"; the page's own setter is
                // used, so it can act on the new colour.
                v.set_text(std::string(base::trim_unicode_space(text)), cx);
            },
            [](const ColorView& v) { return v.input.focus_handle(); });
    }
    // Not an id of this group, which is no error.
    return std::nullopt;
}

}  // namespace

// Each call makes a new page, so keeping an existing one is up to the caller. There is no failure
// result: an id without a branch ends up as a Plain page, so a new tool with a page class of its
// own needs a branch here or in text_tool_page.
ToolPage build_tool_page(const UtilityContext& context, gui::Window& window, runtime::App& app) {
    (void)window;
    if (context.id == "time") {
        auto page = app.new_entity<UnixTime>([&](runtime::Context<UnixTime>& cx) {
            UnixTime view(context, cx.weak_entity());
            // Started here because spawning needs the entity's context. The view is still a local
            // that is about to be moved out, which does no harm, since the task knows the page by
            // its weak handle and not by its address.
            view.start_ticking(cx);
            return view;
        });
        return page_of<UnixTime>(
            page, "utils::UnixTime",
            [](UnixTime& v, std::string text, gui::Window&, runtime::Context<UnixTime>& cx) {
                // Put in as it stands, without the trimming that the page's Paste button does.
                v.input.model().set_text(text);
                cx.notify();
            },
            [](const UnixTime& v) { return v.input.focus_handle(); });
    }
    // Four tools share one class; the context carries the id, from which the page can tell which
    // of them it is.
    if (context.id == "base64" || context.id == "url" || context.id == "hex" || context.id == "html") {
        auto page =
            app.new_entity<Codec>([&](runtime::Context<Codec>& cx) { return Codec(context, cx.weak_entity()); });
        return page_of<Codec>(
            page, "utils::Codec",
            [](Codec& v, std::string text, gui::Window&, runtime::Context<Codec>& cx) { v.set_text(text, cx); },
            [](const Codec& v) { return v.plain_input.focus_handle(); });
    }
    if (context.id == "x509") {
        auto page = app.new_entity<Certificates>(
            [&](runtime::Context<Certificates>& cx) { return Certificates(context, cx.weak_entity()); });
        return page_of<Certificates>(
            page, "utils::Certificates",
            [](Certificates& v, std::string text, gui::Window&, runtime::Context<Certificates>& cx) {
                v.set_text(text, cx);
            },
            [](const Certificates& v) { return v.input.focus_handle(); });
    }
    if (context.id == "hash") {
        auto page =
            app.new_entity<Hashes>([&](runtime::Context<Hashes>& cx) { return Hashes(context, cx.weak_entity()); });
        return page_of<Hashes>(
            page, "utils::Hashes",
            [](Hashes& v, std::string text, gui::Window&, runtime::Context<Hashes>& cx) { v.set_text(text, cx); },
            [](const Hashes& v) { return v.text.focus_handle(); });
    }
    if (context.id == "hmac") {
        auto page = app.new_entity<HmacPage>(
            [&](runtime::Context<HmacPage>& cx) { return HmacPage(context, cx.weak_entity()); });
        return page_of<HmacPage>(
            page, "utils::HmacPage",
            [](HmacPage& v, std::string text, gui::Window&, runtime::Context<HmacPage>& cx) {
                v.set_message(text, cx);
            },
            [](const HmacPage& v) { return v.message.focus_handle(); });
    }
    if (context.id == "ids") {
        auto page = app.new_entity<Ids>([&](runtime::Context<Ids>& cx) {
            Ids ids(context, cx.weak_entity());
            // Run once while building, so that the page has results to show from its first draw.
            ids.regenerate(cx);
            return ids;
        });
        return page_of<Ids>(
            page, "utils::Ids",
            [](Ids& v, std::string text, gui::Window&, runtime::Context<Ids>& cx) { v.set_input(text, cx); },
            [](const Ids& v) { return v.input.focus_handle(); });
    }
    if (context.id == "secrets") {
        auto page = app.new_entity<Secrets>([&](runtime::Context<Secrets>& cx) {
            Secrets secrets(context, cx.weak_entity());
            // As with the ids, the first results are made before the page is drawn.
            secrets.regenerate(cx);
            return secrets;
        });
        // Assembled by hand because page_of asks for a focus handle.
        return ToolPage{
            .view = [page] { return gui::view(page); },
            .type_name = "utils::Secrets",
            .set_text =
                [page](std::string text, gui::Window&, runtime::App& a) {
                    page.update(a, [&](Secrets& v, runtime::Context<Secrets>& cx) { v.apply_text(text, cx); });
                },
            // The page has no text input.
            .focus = [](gui::Window&, runtime::App&) {},
        };
    }
    // The ids of that group are tested nowhere else in this function, so the place of this call in
    // the sequence does not change which page is built.
    if (auto page = text_tool_page(context, app)) return std::move(*page);
    if (context.id == "json" || context.id == "toml" || context.id == "yaml" || context.id == "xml")
        return editor_page<Formats>(context, app, "utils::Formats", &Formats::set_text, &Formats::input_editor);
    // Its main input is a code editor like that of the formats above, so the same helper serves
    // it.
    if (context.id == "csv") return editor_page<Csv>(context, app, "utils::Csv", &Csv::set_text, &Csv::input);
    if (context.id == "sqlite") {
        auto page = app.new_entity<Sqlite>(
            [&](runtime::Context<Sqlite>& cx) { return Sqlite(context, cx.weak_entity(), cx.app()); });
        // The text is given to open_text to act on, not merely placed in the path input, which
        // only takes the focus.
        return page_of<Sqlite>(
            page, "utils::Sqlite",
            [](Sqlite& v, std::string text, gui::Window&, runtime::Context<Sqlite>& cx) { v.open_text(text, cx); },
            [](const Sqlite& v) { return v.path_input.focus_handle(); });
    }
    // Takes each id not matched above. The page learns from the context which tool it stands for.
    auto page = app.new_entity<Plain>([&](runtime::Context<Plain>& cx) { return Plain(context, cx.weak_entity()); });
    return page_of<Plain>(
        page, "utils::Plain",
        [](Plain& v, std::string text, gui::Window&, runtime::Context<Plain>& cx) {
            // A text put in raises no change event, so the page runs itself.
            v.main_input.model().set_text(text);
            v.recompute(cx);
        },
        [](const Plain& v) { return v.main_input.focus_handle(); });
}

}  // namespace utils
