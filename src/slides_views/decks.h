#pragma once

// The program's hub of decks: one `Decks` entity, started with the
// workspace after the artifact hub. It listens on the deck kind's channel
// (what the pages tell, and every announced change), keeps the deck's
// artifact record following the deck (its title at once, its update time
// at most every 20 s), and makes decks: empty ones, and ones made from a
// PowerPoint file. The list of decks is the artifact hub's.
//
//   auto decks = slides_views::Decks::global(app);
//   auto made = decks->update(app, [](Decks& d, Decks::Cx& cx) {
//       return d.create("Untitled deck", "paper", std::nullopt, cx);
//   });

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "artifacts/hub.h"
#include "base/error.h"
#include "base/json.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/channel.h"
#include "slides/deck_kind.h"
#include "slides_views/deck_event.h"
#include "slides_views/deck_view.h"

namespace slides_views {

inline constexpr const char* hub_log_target = "qm_slides::hub";
inline constexpr std::string_view decks_not_available = "decks are not available";
inline constexpr std::string_view no_artifacts = "this build has no artifacts";
inline constexpr std::string_view untitled_deck = "Untitled deck";

inline constexpr std::string_view no_window_to_draw_in = "no window is open to draw the deck in";
inline constexpr std::string_view window_not_found = "window not found";
inline constexpr std::string_view app_quitting = "app is quitting";
// How long a deck's changes pause before its thumbnail is taken.
inline constexpr std::chrono::seconds thumbnail_quiet{3};
inline constexpr std::size_t drawing_view_limit = 2;

// What a deck is drawn with: a view of it and the window its render page
// lives in (a window's handle, empty once the window closed).
struct DrawingTarget {
    runtime::Entity<DeckView> view;
    std::weak_ptr<gui::Window*> window;
};

// The program's open windows, in the order they were opened.
using WindowList = std::function<std::vector<gui::Window*>(runtime::App&)>;

class Decks {
public:
    using Cx = runtime::Context<Decks>;
    template <class T>
    using Job = runtime::Task<base::Result<T>>;

    // Without the artifact hub nothing is started and no global is set.
    static void init(runtime::App& app, std::shared_ptr<slides::DeckKind> kind,
                     runtime::Receiver<slides::DeckNotice> notices, slides::PptxImporter importer);
    static std::optional<runtime::Entity<Decks>> global(const runtime::App& app);

    const std::shared_ptr<slides::DeckKind>& kind() const { return m_kind; }
    const slides::PptxImporter& importer() const { return m_import; }

    void handle_message(slides::DeckNotice message, Cx& cx);
    // A new empty deck in the workspace's artifacts; "paper" for a look of
    // no known name.
    Job<artifacts::Artifact> create(std::string title, std::string look, std::optional<artifacts::Source> source,
                                    Cx& cx);
    // A new deck named after the file, filled with its slides; a failed
    // import takes the new deck away again.
    Job<artifacts::Artifact> import_file(std::filesystem::path path, Cx& cx);
    // The artifact took a new title: the deck's record follows.
    void follow_artifact_title(const artifacts::Artifact& artifact, Cx& cx);

    // The windows a drawing view may be made in; the workspace gives the
    // program's own.
    void use_windows(WindowList windows) { m_windows = std::move(windows); }
    bool has_windows() const { return bool(m_windows); }
    // The view of the deck's own window, while both live.
    std::optional<DrawingTarget> window_view(const std::string& deck_id) const;
    // A deck window made its view: the hub draws the deck with it from now
    // on and lets its own drawing view of the deck go.
    void remember_window(const std::string& deck_id, runtime::WeakEntity<DeckView> view,
                         std::weak_ptr<gui::Window*> window);
    // How a deck's own window is opened; the workspace gives it.
    using WindowOpener = std::function<void(const std::string& deck_id, runtime::App&)>;
    void use_window_opener(WindowOpener opener) { m_open_window = std::move(opener); }
    bool has_window_opener() const { return bool(m_open_window); }
    // Opens the deck's window beside its chat when none shows it and the
    // artifact hub lists it; the window the user works in stays as it is.
    void show_deck(const std::string& deck_id, Cx& cx);
    // The view to measure, check, picture or print the deck with: its own
    // window's, else one the hub keeps (the two used last) in an open
    // window that is not a deck's, its render page outside the window's
    // area. Made at the first call for the deck and reused after.
    static Job<DrawingTarget> drawing_view(runtime::Entity<Decks> decks, std::string deck_id, runtime::App& app);
    // Which decks have drawing views, oldest first.
    std::vector<std::string> drawn_decks() const;
    // Three seconds after the last of a burst of changes, the deck's cover
    // slide becomes its artifact's thumbnail. Quiet: a failure keeps the
    // thumbnail it had.
    void refresh_thumbnail(const std::string& deck_id, Cx& cx);
    // After `delay`, the cover slide (the one deck.json's "thumbnail" names
    // when it is one of the slides, else the first) pictured in the deck's
    // drawing view becomes the artifact's thumbnail; quiet on every failure.
    static runtime::Task<void> take_thumbnail(runtime::WeakEntity<Decks> self, std::string deck_id,
                                              runtime::Duration delay, runtime::App& app);

    // The title a deck made from this file gets.
    static std::string title_for_file(const std::filesystem::path& path);

private:
    struct WindowView {
        runtime::WeakEntity<DeckView> view;
        std::weak_ptr<gui::Window*> window;
    };
    struct DrawingView {
        std::string deck_id;
        runtime::Entity<DeckView> view;
        std::weak_ptr<gui::Window*> window;
    };
    void keep_drawing_view(DrawingView view);
    void drop_drawing_views(const std::function<bool(const DrawingView&)>& which);
    std::optional<DrawingTarget> kept_drawing_view(const std::string& deck_id) const;

    std::shared_ptr<slides::DeckKind> m_kind;
    slides::PptxImporter m_import;
    runtime::Task<void> m_listener;
    std::map<std::string, std::chrono::steady_clock::time_point> m_artifact_touched;
    WindowList m_windows;
    // Filled by the deck windows.
    std::map<std::string, WindowView> m_window_views;
    WindowOpener m_open_window;
    std::vector<DrawingView> m_drawing_views;
    std::map<std::string, runtime::Task<void>> m_thumbnail_tasks;
};

// Runs `call(DeckView&, gui::Window&, DeckView::Cx&)`, a drawing call that
// gives a job, on the target's view inside its window; "window not found"
// once the window closed, "app is quitting" while the program ends.
template <class T, class F>
DeckView::Job<T> draw_with(const DrawingTarget& target, runtime::App& app, F&& call) {
    using Ready = base::Result<T>;
    if (app.is_quitting()) return DeckView::Job<T>::ready(Ready(base::fail(std::string(app_quitting))));
    const std::shared_ptr<gui::Window*> window = target.window.lock();
    if (!window || !*window || !target.view)
        return DeckView::Job<T>::ready(Ready(base::fail(std::string(window_not_found))));
    return target.view.update(app, [&](DeckView& view, DeckView::Cx& cx) { return call(view, **window, cx); });
}

struct DecksGlobal {
    runtime::Entity<Decks> decks;
};

// Runs the import on the calling (background) thread, then brings the deck
// in step with what it wrote and tells its pages, as changed from outside.
[[nodiscard]] base::Result<std::string> import_into_deck(const slides::PptxImporter& importer,
                                                         const std::filesystem::path& path,
                                                         const std::shared_ptr<slides::LiveDeck>& deck, bool look,
                                                         const std::shared_ptr<slides::DeckKind>& kind);

// "deck.import": a PowerPoint file's slides after the deck's own; entered
// with the other deck methods.
void register_import_method(runtime::App& app);

}  // namespace slides_views
