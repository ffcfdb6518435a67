/*
 * Ties calls made on a deck's page to the messages that come back, and reads boxes and colours out
 * of replies. `start` opens one channel for readiness and one for the reply, and files the second
 * under a new token; `render_script` hands that token to the page. `on_message` finds the waiter
 * by the token the page sends back. `in_time` then waits on a channel while a timer holds a sender
 * to the same one, so the first word to arrive decides the outcome.
 */
#include "slides_views/render_calls.h"

#include <fmt/format.h>

#include <algorithm>

namespace slides_views {

std::vector<webview::Bounds> reply_rects(const base::Json& reply) {
    std::vector<webview::Bounds> rects;
    const base::Json* list = reply.is_object() ? base::json_array(reply, "rects") : nullptr;
    if (!list) return rects;
    for (const base::Json& rect : *list) {
        // The length test comes first so that `begin() + 4` stays in range. A bad entry is skipped
        // rather than failing the list, so positions in the result can differ from those in the
        // reply.
        if (!rect.is_array() || rect.size() < 4) continue;
        if (!std::all_of(rect.begin(), rect.begin() + 4, [](const base::Json& n) { return n.is_number(); })) continue;
        rects.push_back({rect[0].get<float>(), rect[1].get<float>(), rect[2].get<float>(), rect[3].get<float>()});
    }
    return rects;
}

std::string render_script(std::string_view name, const std::optional<std::string>& file, std::string_view token) {
    // As JSON text the token is a quoted, escaped string literal that can stand in the script as
    // an argument.
    const std::string quoted_token = base::to_json_text(base::Json(std::string(token)));
    if (!file) return fmt::format("window.deckRender.{}({})", name, quoted_token);
    return fmt::format("window.deckRender.{}({}, {})", name, base::to_json_text(base::Json(*file)), quoted_token);
}

std::string render_address(std::string_view address, std::string_view key) {
    return fmt::format("{}?render={}&app=1", address, key);
}

std::optional<QColor> reply_mark(const base::Json& reply) {
    const base::Json* mark = base::json_array(reply, "mark");
    if (!mark || mark->size() != 3) return std::nullopt;
    int channels[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const base::Json& c = (*mark)[i];
        // The range is checked on the 64-bit value, before it is narrowed to int: [12, 0, 256]
        // gives no colour instead of a wrapped one.
        if (!c.is_number_integer() || c.get<std::int64_t>() < 0 || c.get<std::int64_t>() > 255) return std::nullopt;
        channels[i] = int(c.get<std::int64_t>());
    }
    return QColor(channels[0], channels[1], channels[2]);
}

webview::Bounds render_bounds(std::uint32_t width, std::uint32_t height, float scale) {
    // A 1920 by 1080 deck at scale 2 gives w 960 and h 540, so the box is {-1360, 0, 960, 544} and
    // its right edge lies at -400.
    const float by = std::max(scale, 1.0f);
    const float w = float(width) / by;
    const float h = float(height) / by;
    return {-400.0f - w, 0.0f, w, h + float(render_mark_height)};
}

RenderCalls::RenderCalls(std::string deck_id, std::string key) : m_deck_id(std::move(deck_id)), m_key(std::move(key)) {}

RenderCalls::~RenderCalls() {
    for (auto& waiter : m_ready_waiters) (void)waiter.try_send(WentAway{});
    for (auto& [token, reply] : m_pending) (void)reply.try_send(WentAway{});
}

RenderCalls::Call RenderCalls::start() {
    auto [ready_sender, ready] = runtime::unbounded_channel<RenderWord>();
    // A page that is already ready gets its word queued at once, since its "ready" message may not
    // come again.
    if (m_ready)
        (void)ready_sender.try_send(base::Json(true));
    else
        m_ready_waiters.push_back(ready_sender);
    ++m_counter;
    std::string token = fmt::format("{}{}", m_key, m_counter);
    auto [reply_sender, reply] = runtime::unbounded_channel<RenderWord>();
    if (auto earlier = m_pending.find(token); earlier != m_pending.end()) (void)earlier->second.try_send(WentAway{});
    m_pending.insert_or_assign(token, reply_sender);
    return Call{std::move(token), std::move(ready), std::move(reply), std::move(ready_sender), std::move(reply_sender)};
}

void RenderCalls::on_message(const DeckEvent& event) {
    if (event.deck_id != m_deck_id) return;
    const base::Json& body = event.body;
    if (!body.is_object()) return;
    // A message without a key is let through; one with another page's key, or a key that is no
    // string, is dropped.
    if (const base::Json* key = base::json_member(body, "key"))
        if (!key->is_string() || key->get<std::string>() != m_key) return;
    if (base::json_string(body, "render") == "ready") {
        m_ready = true;
        for (auto& waiter : std::exchange(m_ready_waiters, {})) (void)waiter.try_send(base::Json(true));
        return;
    }
    const auto token = base::json_string(body, "rendered");
    if (!token) return;
    auto it = m_pending.find(*token);
    if (it == m_pending.end()) return;
    (void)it->second.try_send(body);
    // The first reply uses up the token, so a repeated reply finds no waiter and is ignored.
    m_pending.erase(it);
}

void RenderCalls::drop(const std::string& token) { m_pending.erase(token); }

runtime::Task<base::Result<base::Json>> in_time(runtime::Receiver<RenderWord> word, runtime::Sender<RenderWord> timer,
                                                std::string_view what, runtime::App& app) {
    // The timer's word comes second when the page answered first, and is
    // then never read.
    app.spawn([timer = std::move(timer)](runtime::App& app) mutable -> runtime::Task<void> {
           co_await app.timer(render_limit);
           (void)timer.try_send(TimedOut{});
       })
        .detach();
    // `what` is copied into a string because the task can outlive the text the caller's view
    // points to.
    return app.spawn(
        [word = std::move(word), what = std::string(what)]() mutable -> runtime::Task<base::Result<base::Json>> {
            std::optional<RenderWord> heard = co_await word.recv();
            if (!heard || std::holds_alternative<WentAway>(*heard)) co_return base::fail(std::string(page_went_away));
            if (std::holds_alternative<TimedOut>(*heard)) co_return base::fail(what);
            co_return std::get<base::Json>(std::move(*heard));
        });
}

}  // namespace slides_views
