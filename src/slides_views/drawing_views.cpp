// The hub's drawing views, the deck views it keeps to draw decks that have
// no window of their own, and the thumbnails it takes with them.

#include <algorithm>

#include "artifacts/hub.h"
#include "slides/deck_record.h"
#include "slides/live_deck.h"
#include "slides_views/decks.h"

namespace slides_views {
using artifacts::Artifacts;

namespace {

// Wraps a result that is already known, found or failed, as a finished job, for the paths of
// `drawing_view` that need no wait.
Decks::Job<DrawingTarget> answer(base::Result<DrawingTarget> value) {
    return Decks::Job<DrawingTarget>::ready(std::move(value));
}

// The slide whose picture is the deck's thumbnail: the one "thumbnail"
// names, else the first; none without slides.
std::optional<std::string> cover_slide(const slides::Deck& deck) {
    // With slides a.html and b.html, a "thumbnail" of "b.html" gives b.html, while "c.html", a
    // value that is not a string or no value at all gives a.html.
    if (deck.slides.empty()) return std::nullopt;
    if (const base::Json* named = deck.other_member("thumbnail"); named && named->is_string()) {
        const auto& file = named->get_ref<const std::string&>();
        for (const slides::SlideRef& slide : deck.slides)
            if (slide.file == file) return slide.file;
    }
    return deck.slides.front().file;
}

}  // namespace

// Only the view is tested here. The window goes out as a weak handle, and `draw_with` tests it at
// the moment of drawing.
std::optional<DrawingTarget> Decks::window_view(const std::string& deck_id) const {
    const auto found = m_window_views.find(deck_id);
    if (found == m_window_views.end()) return std::nullopt;
    runtime::Entity<DeckView> view = found->second.view.upgrade();
    if (!view) return std::nullopt;
    return DrawingTarget{std::move(view), found->second.window};
}

void Decks::remember_window(const std::string& deck_id, runtime::WeakEntity<DeckView> view,
                            std::weak_ptr<gui::Window*> window) {
    // Entries whose view is gone are cleared at each new window, so the map does not grow with
    // every deck ever opened. A later window of the same deck takes over its entry.
    std::erase_if(m_window_views, [](const auto& entry) { return !entry.second.view.upgrade(); });
    m_window_views[deck_id] = WindowView{std::move(view), std::move(window)};
    drop_drawing_views([&](const DrawingView& d) { return d.deck_id == deck_id; });
}

void Decks::show_deck(const std::string& deck_id, Cx& cx) {
    if (window_view(deck_id) || !m_open_window) return;
    runtime::App& app = cx.app();
    auto artifacts = artifacts::Hub::artifacts_entity(app);
    if (!artifacts || !artifacts->read(app).find(deck_id)) return;
    // Opened after this update: the opener reads the hub again.
    app.defer([open = m_open_window, deck_id](runtime::App& app) { open(deck_id, app); });
}

// Gives the view whether or not its window is still open; `drawing_view` tests that and drops the
// view if it closed.
std::optional<DrawingTarget> Decks::kept_drawing_view(const std::string& deck_id) const {
    const auto found =
        std::ranges::find_if(m_drawing_views, [&](const DrawingView& d) { return d.deck_id == deck_id; });
    if (found == m_drawing_views.end()) return std::nullopt;
    return DrawingTarget{found->view, found->window};
}

std::vector<std::string> Decks::drawn_decks() const {
    std::vector<std::string> ids;
    for (const DrawingView& d : m_drawing_views) ids.push_back(d.deck_id);
    return ids;
}

// Keeps one view per deck, newest at the back. Two calls for one deck may each make a view while
// waiting for the address, and the later one then replaces the earlier. With the limit of 2,
// keeping A, B and C in turn leaves B and C.
void Decks::keep_drawing_view(DrawingView view) {
    std::erase_if(m_drawing_views, [&](const DrawingView& d) { return d.deck_id == view.deck_id; });
    m_drawing_views.push_back(std::move(view));
    while (m_drawing_views.size() > drawing_view_limit) m_drawing_views.erase(m_drawing_views.begin());
}

void Decks::drop_drawing_views(const std::function<bool(const DrawingView&)>& which) {
    // Lets go of the hub's handle only. A `DrawingTarget` given out earlier has its own, so a
    // drawing under way keeps its view.
    std::erase_if(m_drawing_views, which);
}

// Tries the cheapest answer first: the deck window's view, then a kept one, and only then a new
// one, which needs an open window and the deck's served address. It is static and takes the hub's
// handle because it reads and updates the hub in separate steps and goes on after a wait.
Decks::Job<DrawingTarget> Decks::drawing_view(runtime::Entity<Decks> decks, std::string deck_id, runtime::App& app) {
    if (!decks) return answer(base::fail(std::string(decks_not_available)));
    const Decks& hub = decks.read(app);
    if (auto own = hub.window_view(deck_id)) return answer(std::move(*own));
    if (auto kept = hub.kept_drawing_view(deck_id)) {
        if (const auto window = kept->window.lock(); window && *window) return answer(std::move(*kept));
        // The kept view's page lived in a window that has closed, so the view is dropped and a new
        // one made below.
        decks.update(
            app, [&](Decks& d) { d.drop_drawing_views([&](const DrawingView& v) { return v.deck_id == deck_id; }); });
    }
    auto artifacts = artifacts::Hub::artifacts_entity(app);
    if (!artifacts) return answer(base::fail(std::string(no_artifacts)));
    // Views of decks the artifact hub no longer lists go first, so they do not take up places
    // under the limit.
    decks.update(app, [&](Decks& d) {
        const Artifacts& listed = artifacts->read(app);
        d.drop_drawing_views([&](const DrawingView& v) { return !listed.find(v.deck_id); });
    });

    const Decks& now = decks.read(app);
    std::vector<gui::Window*> deck_windows;
    for (const auto& [id, own] : now.m_window_views)
        if (const auto window = own.window.lock(); window && *window) deck_windows.push_back(*window);
    const auto is_deck_window = [&](gui::Window* w) {
        return std::ranges::find(deck_windows, w) != deck_windows.end();
    };
    const std::vector<gui::Window*> open = now.m_windows ? now.m_windows(app) : std::vector<gui::Window*>{};
    gui::Window* chosen = nullptr;
    // The active window is preferred, else the first in opening order, and deck windows are passed
    // over in both rounds. With a deck window, B and C open, C is chosen if active, otherwise B;
    // with only the deck window open the call fails.
    for (gui::Window* w : open)
        if (w && w->is_active() && !is_deck_window(w)) {
            chosen = w;
            break;
        }
    if (!chosen)
        for (gui::Window* w : open)
            if (w && !is_deck_window(w)) {
                chosen = w;
                break;
            }
    if (!chosen) return answer(base::fail(std::string(no_window_to_draw_in)));

    auto serving = artifacts->update(app, [&](Artifacts& a, Artifacts::Cx& acx) { return a.serve(deck_id, acx); });
    // The hub and the window are held weakly while the address is awaited, so either may go in the
    // meantime. A missing hub is reported here, a closed window when `draw_with` is called.
    return app.spawn([serving = std::move(serving), deck_id = std::move(deck_id), window = chosen->weak_handle(),
                      weak = decks.downgrade()](runtime::App& app) mutable -> Job<DrawingTarget> {
        auto held = std::move(serving);
        base::Result<std::string> address = co_await std::move(held);
        if (!address) co_return base::fail(std::move(address.error()));
        runtime::Entity<Decks> hub = weak.upgrade();
        if (!hub) co_return base::fail(std::string(artifacts::entity_released));
        // A deck window may have opened while the address was on its way.
        if (auto own = hub.read(app).window_view(deck_id)) co_return std::move(*own);
        runtime::Entity<DeckView> view = app.new_entity<DeckView>(
            [&](DeckView::Cx& cx) { return DeckView::make(deck_id, std::move(*address), "h", cx); });
        // The hub and the caller each get a handle to the view, so it has to be copied here before
        // it is moved into the answer.
        hub.update(app, [&](Decks& d) { d.keep_drawing_view(DrawingView{deck_id, view, window}); });
        co_return DrawingTarget{std::move(view), std::move(window)};
    });
}

void Decks::refresh_thumbnail(const std::string& deck_id, Cx& cx) {
    // A deck window keeps its deck's thumbnail itself.
    if (window_view(deck_id)) return;
    if (!artifacts::Hub::artifacts_entity(cx.app())) return;
    // Storing the new task drops the deck's earlier one, which starts the pause again. Changes at
    // 0, 1 and 2 s therefore give one picture, begun at 5 s.
    m_thumbnail_tasks[deck_id] = cx.app().spawn(take_thumbnail(cx.weak_entity(), deck_id, thumbnail_quiet, cx.app()));
}

runtime::Task<void> Decks::take_thumbnail(runtime::WeakEntity<Decks> self, std::string deck_id, runtime::Duration delay,
                                          runtime::App& app) {
    // The pause comes before all the lookups, so the deck and its cover slide are taken as they
    // stand after the burst.
    co_await app.timer(delay);
    auto artifacts = artifacts::Hub::artifacts_entity(app);
    if (!artifacts) co_return;
    std::optional<std::string> cover;
    // Declared outside the block so that it outlives the strong handle to the hub. The job in it
    // holds the hub weakly as well, so the hub and its own task do not keep each other alive.
    Job<DrawingTarget> finding;
    {
        // The hub owns this job: it is not held across the waits.
        runtime::Entity<Decks> decks = self.upgrade();
        if (!decks) co_return;
        const std::shared_ptr<slides::LiveDeck> live = decks.read(app).kind()->find_live(deck_id);
        if (!live) co_return;
        cover = cover_slide(slides::read_deck_json(*live));
        if (!cover) co_return;
        finding = drawing_view(decks, deck_id, app);
    }
    base::Result<DrawingTarget> target = co_await std::move(finding);
    if (!target) co_return;
    // `cover` may be captured by reference because `draw_with` runs the call before it returns,
    // and `show_picture` takes its own copy of the name.
    auto picturing = draw_with<QByteArray>(
        *target, app, [&](DeckView& v, gui::Window& w, DeckView::Cx& vcx) { return v.show_picture(*cover, w, vcx); });
    base::Result<QByteArray> picture = co_await std::move(picturing);
    if (!picture) co_return;
    // Reached only with a finished picture; each earlier failure has returned without touching the
    // artifact.
    auto saving = artifacts->update(app, [&](Artifacts& a, Artifacts::Cx& acx) {
        return a.save_thumbnail(deck_id, picture->toStdString(), acx, artifacts::ThumbnailCut::Whole);
    });
    (void)co_await std::move(saving);
}

}  // namespace slides_views
