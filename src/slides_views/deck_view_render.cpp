// The deck view's render page: the drawing calls and what the program makes
// of their replies.

#include <fmt/format.h>

#include <QWidget>

#include "slides/deck_record.h"
#include "slides/live_deck.h"
#include "slides_views/deck_view.h"
#include "slides_views/decks.h"

namespace slides_views {

namespace {

constexpr std::string_view slide_not_drawn = "the slide was not drawn";
constexpr std::string_view slides_not_drawn = "the slides were not drawn";
constexpr std::string_view nothing_to_export = "the deck has no slides to export";

// The deck's size from its live record; 1920 by 1080 without one.
std::pair<std::uint32_t, std::uint32_t> deck_size(const std::string& deck_id, const runtime::App& app) {
    // The deck is looked up by `find_live`, so no deck is opened just to learn its size.
    if (auto decks = Decks::global(app))
        if (auto live = decks->read(app).kind()->find_live(deck_id)) {
            const slides::Deck record = slides::read_deck_json(*live);
            return {record.width, record.height};
        }
    return {1920, 1080};
}

// Gives a job that has already ended in failure, so a call refused before any waiting returns the
// same type as one that waits.
template <class T>
runtime::Task<base::Result<T>> failed(std::string message) {
    return runtime::Task<base::Result<T>>::ready(base::Result<T>(base::fail(std::move(message))));
}

// The reply's member, JSON null when it has none.
DeckView::Job<base::Json> member_of(DeckView::Job<DeckView::Drawn> drawing, std::string member, runtime::App& app) {
    // The drawing has been started by the caller; this job owns it and only waits for its reply.
    return app.spawn([drawing = std::move(drawing), member = std::move(member)]() mutable -> DeckView::Job<base::Json> {
        auto held = std::move(drawing);
        base::Result<DeckView::Drawn> drawn = co_await std::move(held);
        if (!drawn) co_return base::fail(std::move(drawn.error()));
        // `value` points into the reply held by `drawn`, so what it points at is copied out before
        // this job's frame goes. A failed drawing has left by now, so null means only that the
        // page answered without this member.
        const base::Json* value = base::json_member(drawn->second, member);
        co_return value ? *value : base::Json(nullptr);
    });
}

}  // namespace

// Gives the view its render calls and joins them to the hub's events. Events of every deck reach
// the callback and are passed on unfiltered, together with the deck id they carry. The view keeps
// the subscription; without the hub there is none, and no event gets to `render_calls` from here.
DeckView DeckView::make(std::string deck_id, std::string address, std::string key, Cx& cx) {
    DeckView view;
    view.deck_id = deck_id;
    view.address = std::move(address);
    view.render_calls.emplace(deck_id, std::move(key));
    if (auto decks = Decks::global(cx.app()))
        view.deck_subscription = cx.subscribe<DeckEvent>(*decks, [](DeckView& v, const DeckEvent& event, Cx&) {
            if (v.render_calls) v.render_calls->on_message(event);
        });
    return view;
}

// Runs one drawing call in two waits: first for the page to be ready, then for its reply to the
// script. The page is made at the first call and reused after. `window` and `cx` are used only
// before the job is spawned, so the job holds no reference to either.
DeckView::Job<DeckView::Drawn> DeckView::draw(std::string name, std::optional<std::string> file, gui::Window& window,
                                              Cx& cx) {
    runtime::App& app = cx.app();
    if (!render_calls) return failed<Drawn>(std::string(page_went_away));
    if (!render_view) {
        auto made = webview::WebView::create(render_address(address, render_calls->key()), window, app);
        if (!made) return runtime::Task<base::Result<Drawn>>::ready(base::Result<Drawn>(base::fail(made.error())));
        render_view = std::move(*made);
    }
    // Read again at each drawing, so a deck whose size changed gets new bounds on the page it
    // already has; equal bounds leave the page where it is.
    const auto [width, height] = deck_size(deck_id, app);
    QWidget* host = window.widget();
    const webview::Bounds bounds = render_bounds(width, height, host ? float(host->devicePixelRatioF()) : 1.0f);
    render_view.update(app, [&](webview::WebView& v) {
        if (v.last_bounds() != bounds) v.keep_outside(bounds);
    });
    // The call has to start before the script is written, because the script carries its token.
    RenderCalls::Call call = render_calls->start();
    std::string script = render_script(name, file, call.token);
    // The job holds the page itself but the view only weakly, so a drawing under way does not keep
    // a closed view alive.
    return app.spawn([call = std::move(call), script = std::move(script), page = render_view,
                      self = cx.weak_entity()](runtime::App& app) mutable -> Job<Drawn> {
        auto opening = in_time(std::move(call.ready), std::move(call.ready_timer), page_did_not_open, app);
        base::Result<base::Json> opened = co_await std::move(opening);
        if (!opened) co_return base::fail(std::move(opened.error()));
        page.read(app).run_script(script);
        auto drawing = in_time(std::move(call.reply), std::move(call.reply_timer), slide_not_drawn_in_time, app);
        base::Result<base::Json> reply = co_await std::move(drawing);
        if (!reply) {
            // The reply is no longer awaited, so the call's entry is taken out by its token; a
            // view that is gone has nothing to tidy.
            self.update_if_live(app, [&](DeckView& v, Cx&) {
                if (v.render_calls) v.render_calls->drop(call.token);
            });
            co_return base::fail(std::move(reply.error()));
        }
        // A page that answers with an error has replied in time, so this is told apart from the
        // failed wait above. Only a string counts as an error.
        if (const base::Json* error = base::json_member(*reply, "error"); error && error->is_string())
            co_return base::fail(fmt::format("the slide could not be drawn: {}", error->get<std::string>()));
        // The page goes out with the reply, so the caller pictures or prints the very page that
        // drew it.
        co_return Drawn{std::move(page), std::move(*reply)};
    });
}

DeckView::Job<base::Json> DeckView::measure(gui::Window& window, Cx& cx) {
    return member_of(draw("measure", std::nullopt, window, cx), "measured", cx.app());
}

DeckView::Job<base::Json> DeckView::check(gui::Window& window, Cx& cx) {
    return member_of(draw("check", std::nullopt, window, cx), "report", cx.app());
}

DeckView::Job<QByteArray> DeckView::show_picture(std::string file, gui::Window& window, Cx& cx) {
    auto drawing = draw("show", std::move(file), window, cx);
    return cx.app().spawn([drawing = std::move(drawing)](runtime::App& app) mutable -> Job<QByteArray> {
        auto held = std::move(drawing);
        base::Result<Drawn> drawn = co_await std::move(held);
        if (!drawn) co_return base::fail(std::move(drawn.error()));
        // The first rectangle is the slide's place on the page. A reply without one is a failure,
        // even though the drawing call itself succeeded.
        const std::vector<webview::Bounds> rects = reply_rects(drawn->second);
        if (rects.empty()) co_return base::fail(std::string(slide_not_drawn));
        const webview::Bounds& r = rects.front();
        const QRectF slide(r.left, r.top, r.width, r.height);
        const webview::WebView& page = drawn->first.read(app);
        const std::optional<QColor> mark = reply_mark(drawn->second);
        // With a mark in the reply, the picture is taken through the marked call, which gets the
        // colour, a point and a time limit. The point lies just below the slide and so outside the
        // picture: a slide at 0, 0 of 1920 by 1080 has it at 1, 1081.
        auto picturing =
            mark ? page.picture_when_marked(slide, QPointF(r.left + 1, r.top + r.height + 1), *mark, render_limit, app)
                 : page.picture(slide, app);
        co_return co_await std::move(picturing);
    });
}

DeckView::Job<QByteArray> DeckView::print_pdf(std::vector<std::string> files, gui::Window& window, Cx& cx) {
    // The page prints the slides the deck does not skip; the list only says
    // whether there is anything to print.
    if (files.empty()) return failed<QByteArray>(std::string(nothing_to_export));
    auto drawing = draw("pages", std::nullopt, window, cx);
    return cx.app().spawn([drawing = std::move(drawing)](runtime::App& app) mutable -> Job<QByteArray> {
        auto held = std::move(drawing);
        base::Result<Drawn> drawn = co_await std::move(held);
        if (!drawn) co_return base::fail(std::move(drawn.error()));
        const std::vector<webview::Bounds> rects = reply_rects(drawn->second);
        if (rects.empty()) co_return base::fail(std::string(slides_not_drawn));
        // The first rectangle's width and height set the paper size for the whole document.
        auto printing = drawn->first.read(app).print_pdf(rects.front().width, rects.front().height, app);
        co_return co_await std::move(printing);
    });
}

}  // namespace slides_views
