#pragma once

// The welcome tour: which cards a tour holds, the entity behind its dialog
// with its moves, and the record of the cards gone through in "tour.seen".
// Everything runs on the UI thread; the entity keeps no clock of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/keys/dispatch.h"
#include "runtime/app.h"
#include "runtime/subscription.h"
#include "workspace/tour/cards.h"

namespace gui {
class Window;
}

namespace workspace::tour {

inline constexpr const char* log_target = "qm_workspace::tour";
inline constexpr std::string_view seen_key = "tour.seen";
// Any non-empty value keeps the tour from opening by itself at start.
inline constexpr std::string_view no_tour_variable = "QUILLMARCH_NO_TOUR";

enum class TourOpening : std::uint8_t { FirstStart = 0, WhatsNew = 1, OnRequest = 2 };

using Cards = std::vector<const TourCard*>;

// A first tour (no cards seen, or `all`) is every card but those for
// returning users; otherwise the cards whose exact id is not in `seen`.
Cards cards_to_show(const std::vector<std::string>& seen, bool all);
// `seen` with the tour's ids and every returning-only id appended where
// missing; what was there keeps its place.
std::vector<std::string> seen_after_done(std::vector<std::string> seen, const Cards& cards);

class Tour {
public:
    using Cx = runtime::Context<Tour>;

    Tour(Cards cards, TourOpening opened_as) : m_cards(std::move(cards)), m_opened_as(opened_as) {}

    const Cards& cards() const { return m_cards; }
    std::size_t index() const { return m_index; }
    TourOpening opened_as() const { return m_opened_as; }
    const gui::FocusHandle& focus_handle() const { return m_focus; }
    const TourCard& current() const;

    void back(Cx& cx);
    // Never leaves the last card.
    void next(Cx& cx);
    // Next, and on the last card Done: the cards are recorded and the dialog closes.
    void next_or_done(gui::Window& window, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);
    void on_key_down(gui::KeyDownEvent& event, gui::Window& window, Cx& cx);

    // Every change of the detected agents draws the tour again.
    void watch_installed(Cx& cx);

private:
    void done(gui::Window& window, Cx& cx);

    Cards m_cards;
    gui::FocusHandle m_focus;
    std::size_t m_index = 0;
    runtime::Subscription m_installed_watch;
    TourOpening m_opened_as;
};

// At start: nothing under QUILLMARCH_NO_TOUR; else the cards not yet seen.
void show_at_start(gui::Window& window, runtime::App& app);
// On request: the eight cards of a first tour, which may be dismissed.
void show_again(gui::Window& window, runtime::App& app);
runtime::Entity<Tour> open(Cards cards, TourOpening opening, gui::Window& window, runtime::App& app);

// The tour's hook, through which the settings and the root view reach it.
void install_tour(runtime::App& app);

}  // namespace workspace::tour
