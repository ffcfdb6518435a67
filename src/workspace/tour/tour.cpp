/*
 * Chooses the cards for a tour, opens the dialog around a Tour entity, moves through the cards and
 * stores which were gone through. At start the stored ids decide both the cards and the kind of
 * opening; on request they are ignored. Paging only changes the index and notifies, while Done
 * merges the ids into the stored list and closes the dialog.
 */
#include "workspace/tour/tour.h"

#include <algorithm>

#include "agent/setup/installed.h"
#include "base/json.h"
#include "base/log.h"
#include "gui/view.h"
#include "gui/window.h"
#include "platform/environment.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "workspace/app/settings_values.h"
#include "workspace/app_state.h"
#include "workspace/operations/dialogs.h"

namespace workspace::tour {

namespace {

bool holds(const std::vector<std::string>& ids, std::string_view id) { return std::ranges::find(ids, id) != ids.end(); }

// Missing state gives the same empty list as a store without ids, and so leads to a first tour.
std::vector<std::string> read_seen(runtime::App& app) {
    const auto* state = app.try_global<AppState>();
    if (!state) return {};
    return store::get_json_setting(state->store(), seen_key);
}

}  // namespace

// The result points into CARDS and keeps its order. With only "agents" seen it is no longer a
// first tour, so all other cards are due, the returning-only ones included.
Cards cards_to_show(const std::vector<std::string>& seen, bool all) {
    Cards cards;
    const bool first = all || seen.empty();
    for (const TourCard& card : CARDS) {
        // The front card is taken by address whatever its flag says, so a first tour has at least
        // that card.
        if (first ? (&card == &CARDS.front() || !card.returning_only) : !holds(seen, card.id)) cards.push_back(&card);
    }
    return cards;
}

std::vector<std::string> seen_after_done(std::vector<std::string> seen, const Cards& cards) {
    auto add = [&](std::string_view id) {
        if (!holds(seen, id)) seen.emplace_back(id);
    };
    for (const TourCard* card : cards) add(card->id);
    // Returning-only cards count as seen even when this tour did not show them. Otherwise a new
    // user would get them as "What's new" at the next start.
    for (const TourCard& card : CARDS)
        if (card.returning_only) add(card.id);
    return seen;
}

// Needs at least one card: on an empty list size() - 1 would wrap around.
const TourCard& Tour::current() const { return *m_cards[std::min(m_index, m_cards.size() - 1)]; }

void Tour::back(Cx& cx) {
    if (m_index == 0) return;
    --m_index;
    cx.notify();
}

void Tour::next(Cx& cx) {
    if (m_index + 1 >= m_cards.size()) return;
    ++m_index;
    cx.notify();
}

void Tour::next_or_done(gui::Window& window, Cx& cx) {
    if (m_index + 1 < m_cards.size())
        next(cx);
    else
        done(window, cx);
}

void Tour::done(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    // The stored list is read again here instead of being kept from the opening, so ids stored in
    // the meantime survive. A tour on request records in the same way when it ends with Done.
    const std::vector<std::string> seen = seen_after_done(read_seen(app), m_cards);
    base::Json list = base::Json::array();
    for (const std::string& id : seen) list.push_back(id);
    // On the store's writer lane, tried again while the database is locked.
    if (const auto* state = app.try_global<AppState>())
        store::write_in_background(
            app, state->store(), "noting the cards gone through",
            [list](const store::StoreHandle& s) { return store::set_setting(s, seen_key, list); });
    else
        QM_LOG_TO(log_target, base::log::Level::Warn,
                  "the cards gone through could not be noted: the application "
                  "state is not there");
    // Closes without waiting for the write, whose outcome cannot hold the dialog open.
    window.close_top_dialog();
}

void Tour::watch_installed(Cx& cx) {
    // The tour owns this subscription, so the callback holds the tour weakly and does nothing once
    // it is gone.
    m_installed_watch = cx.app().observe_global<agent::InstalledDetection>(
        [weak = cx.weak_entity()](runtime::App& app) { (void)weak.update(app, [](Tour&, Cx& tcx) { tcx.notify(); }); });
}

runtime::Entity<Tour> open(Cards cards, TourOpening opening, gui::Window& window, runtime::App& app) {
    auto tour = app.new_entity<Tour>([&](Tour::Cx& cx) {
        // The watch refers to the entity and not to this local, so made can be moved out
        // afterwards.
        Tour made(std::move(cards), opening);
        made.watch_installed(cx);
        return made;
    });
    // The dialog holds the only lasting handle; the confirm key reaches the
    // tour weakly.
    runtime::WeakEntity<Tour> weak = tour.downgrade();
    (void)open_view_dialog(
        window, ViewDialog::Tour, [tour](gui::Window&, runtime::App&) { return gui::view(tour); },
        ViewDialogOptions{
            .on_confirm = [weak](gui::Window&,
                                 runtime::App& a) { (void)weak.update(a, [](Tour& t, Tour::Cx& cx) { t.next(cx); }); },
            .first_start_tour = opening != TourOpening::OnRequest});
    const gui::FocusHandle focus = tour.read(app).focus_handle();
    // Focus is set after the current work, when the dialog has been added. The window may be gone
    // by then, hence the weak handle.
    app.defer([alive = window.weak_handle(), focus](runtime::App&) {
        if (auto w = alive.lock()) (*w)->focus(focus);
    });
    return tour;
}

void show_at_start(gui::Window& window, runtime::App& app) {
    if (auto value = platform::env_var(no_tour_variable); value && !value->empty()) return;
    const std::vector<std::string> seen = read_seen(app);
    Cards cards = cards_to_show(seen, false);
    // Leaves early because open needs at least one card.
    if (cards.empty()) return;
    (void)open(std::move(cards), seen.empty() ? TourOpening::FirstStart : TourOpening::WhatsNew, window, app);
}

void show_again(gui::Window& window, runtime::App& app) {
    (void)open(cards_to_show({}, true), TourOpening::OnRequest, window, app);
}

void install_tour(runtime::App& app) { app.set_global(TourOpener{&show_again}); }

}  // namespace workspace::tour
