#pragma once

// The drawing calls a deck view makes on its render page, the deck's page
// in render mode kept out of sight: each call gets a token ("w1", "h2"...),
// waits for the page to say it is ready and then for the page's reply with
// that token, each wait at most 25 s. Replies arrive as the hub's
// `DeckEvent`s; a page's key keeps the replies of a deck's two render pages
// (its window's, "w", and the hub's drawing view's, "h") apart.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QColor>

#include "base/json.h"
#include "runtime/channel.h"
#include "slides_views/deck_event.h"
#include "webview/webview.h"

namespace slides_views {

inline constexpr std::string_view page_did_not_open = "the deck's page did not open in time";
inline constexpr std::string_view page_went_away = "the deck's page went away";
inline constexpr std::string_view slide_not_drawn_in_time = "the slide was not drawn in time";
inline constexpr std::chrono::seconds render_limit{25};

// What ends one wait: the page's word, the time limit, or the view let go.
struct TimedOut {};
struct WentAway {};
using RenderWord = std::variant<base::Json, TimedOut, WentAway>;

// Every element of "rects" whose first four members are numbers, as boxes
// of the render page's CSS pixels.
std::vector<webview::Bounds> reply_rects(const base::Json& reply);
// "window.deckRender.<name>(<file>, <token>)", the file as a JSON string.
std::string render_script(std::string_view name, const std::optional<std::string>& file, std::string_view token);
std::string render_address(std::string_view address, std::string_view key);
// The strip the page paints below a shown slide, in a colour of its own.
inline constexpr int render_mark_height = 4;
// The strip's colour as the page's reply names it.
std::optional<QColor> reply_mark(const base::Json& reply);

// The deck's size in the window's logical pixels (a scale below 1 counts as
// 1) and the strip below it, 400 of them beyond the window's left edge.
webview::Bounds render_bounds(std::uint32_t width, std::uint32_t height, float scale);

class RenderCalls {
public:
    RenderCalls(std::string deck_id, std::string key);
    // Ends every wait with `WentAway`.
    ~RenderCalls();
    RenderCalls(RenderCalls&&) = default;
    RenderCalls& operator=(RenderCalls&&) = default;

    struct Call {
        std::string token;
        runtime::Receiver<RenderWord> ready;
        runtime::Receiver<RenderWord> reply;
        // For the timers that end the waits.
        runtime::Sender<RenderWord> ready_timer;
        runtime::Sender<RenderWord> reply_timer;
    };
    Call start();
    void on_message(const DeckEvent& event);
    void drop(const std::string& token);
    bool ready() const { return m_ready; }
    const std::string& key() const { return m_key; }

private:
    std::string m_deck_id;
    std::string m_key;
    bool m_ready = false;
    std::uint64_t m_counter = 0;
    std::vector<runtime::Sender<RenderWord>> m_ready_waiters;
    std::map<std::string, runtime::Sender<RenderWord>> m_pending;
};

// Waits for one word of the page, at most 25 s; the failure text names what
// did not happen in time.
runtime::Task<base::Result<base::Json>> in_time(runtime::Receiver<RenderWord> word, runtime::Sender<RenderWord> timer,
                                                std::string_view what, runtime::App& app);

}  // namespace slides_views
