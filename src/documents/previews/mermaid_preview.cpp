/*
 * Draws a diagram source as a picture, and keeps drawn results in a cache keyed by source and
 * theme mode. set_source starts the drawing and show_result puts the outcome on screen: a new
 * picture, or a message over the last good one. diagram_result turns raw renderer output into
 * either a checked picture or a one-line failure; a set svg marks success. The cache is guarded by
 * a mutex, and pictures it evicts wait in a separate list until take_released collects them.
 */
#include "documents/previews/mermaid_preview.h"

#include "documents/previews/diagram_block.h"

#include <deque>
#include <mutex>
#include <unordered_map>

#include "gui/view.h"
#include "kit/theme.h"
#include "preview/drawing.h"
#include "theme/appearance.h"
#include "ui/images_safe/checks.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Clock = std::chrono::steady_clock;
using Cx = MermaidPreview::Cx;

struct DiagramCache::Entry {
    DiagramResult result;
    // Refreshed by both find and store; eviction spares entries used too recently.
    Clock::time_point used;
};

// The mutex guards entries and order, which hold the same keys; released_mutex guards only the
// released list, so collecting pictures does not wait for a lookup.
struct DiagramCache::State {
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
    // Every key once, oldest first.
    std::deque<std::string> order;
    // Taken while `mutex` is held, never the other way round.
    std::mutex released_mutex;
    std::vector<std::shared_ptr<const ui::EncodedPicture>> released;
};

std::shared_ptr<DiagramCache::State> DiagramCache::make_state() { return std::make_shared<State>(); }

namespace {

// The one-letter prefix keeps the light and dark drawings of a source apart: "graph" is stored as
// "dgraph" or "lgraph".
std::string key_of(const std::string& source, bool dark) { return (dark ? "d" : "l") + source; }

// A cost from the picture's area: 100.7 by 50 counts as 100 * 50 * 16 = 80000. A failure costs 0
// and so weighs only on the number of entries, and a negative side counts as 0.
std::uint64_t estimate(const DiagramResult& result) {
    if (!result.svg) return 0;
    const auto side = [](double v) { return v > 0 ? std::uint64_t(v) : 0; };
    return side(result.size.width()) * side(result.size.height()) * 16;
}

}  // namespace

DiagramCache& DiagramCache::process() {
    // A local static is built once, on first use, even when several threads arrive together.
    static DiagramCache cache;
    return cache;
}

std::optional<DiagramResult> DiagramCache::find(const std::string& source, bool dark, Clock::time_point now) {
    std::scoped_lock lock(m_state->mutex);
    const auto found = m_state->entries.find(key_of(source, dark));
    if (found == m_state->entries.end()) return std::nullopt;
    found->second.used = now;
    return found->second.result;
}

// Adds or replaces a result, then evicts while there are more than free_entries entries or their
// estimated cost exceeds memory_budget. Eviction follows the order of first storing, not of last
// use; recent use only protects an entry for a while. The cache can therefore stay over its limits
// when all that is left is protected.
void DiagramCache::store(const std::string& source, bool dark, DiagramResult result, Clock::time_point now) {
    std::scoped_lock lock(m_state->mutex);
    std::string key = key_of(source, dark);
    auto& entries = m_state->entries;
    // A key that is already present keeps its place in the order and must not be pushed again, or
    // the order would name an entry that eviction has already erased.
    if (const auto found = entries.find(key); found != entries.end()) {
        found->second = Entry{std::move(result), now};
    } else {
        entries.emplace(key, Entry{std::move(result), now});
        m_state->order.push_back(std::move(key));
    }
    auto& order = m_state->order;
    std::vector<std::shared_ptr<const ui::EncodedPicture>> evicted;
    std::size_t at = 0;
    while (at < order.size()) {
        if (order.size() <= free_entries) {
            // Summed anew on each pass, as the erasure before it changes the total.
            std::uint64_t total = 0;
            for (const auto& [k, e] : entries) total += estimate(e.result);
            if (total <= memory_budget) break;
        }
        const auto entry = entries.find(order[at]);
        if (now - entry->second.used < protected_for) {
            // A protected entry is stepped over. After an erasure the index stays, because the
            // next key has moved into its place.
            ++at;
            continue;
        }
        if (entry->second.result.picture) evicted.push_back(std::move(entry->second.result.picture));
        entries.erase(entry);
        order.erase(order.begin() + std::ptrdiff_t(at));
    }
    if (!evicted.empty()) {
        // Taken while the main mutex is still held, in the order the State requires.
        std::scoped_lock released(m_state->released_mutex);
        m_state->released.insert(m_state->released.end(), std::make_move_iterator(evicted.begin()),
                                 std::make_move_iterator(evicted.end()));
    }
}

std::vector<std::shared_ptr<const ui::EncodedPicture>> DiagramCache::take_released() {
    std::scoped_lock lock(m_state->released_mutex);
    // The list is swapped for an empty one, so each evicted picture is handed out once.
    return std::exchange(m_state->released, {});
}

std::size_t DiagramCache::size() const {
    std::scoped_lock lock(m_state->mutex);
    return m_state->entries.size();
}

void DiagramCache::clear() {
    std::scoped_lock lock(m_state->mutex);
    m_state->entries.clear();
    m_state->order.clear();
}

// The checks run from the renderer's own error to missing drawing, links to files and unreadable
// size, and the first that applies gives the failure text.
DiagramResult diagram_result(base::Result<DrawnDiagram> drawn) {
    if (!drawn) {
        const std::string& message = drawn.error().message();
        // Only the first line is shown: "Bad arrow\nat 3" gives "Bad arrow". Without a line break
        // find returns npos and the whole message is kept; an empty first line falls back to the
        // fixed text.
        std::string first = message.substr(0, message.find('\n'));
        return {nullptr, {}, first.empty() ? std::string(diagram_not_drawn) : std::move(first)};
    }
    std::string& svg = drawn->svg;
    if (svg.find("<svg") == std::string::npos) return {nullptr, {}, std::string(diagram_empty)};
    // The renderer writes what the diagram's text asks; a picture naming
    // other files would have the SVG renderer read them.
    if (ui::svg_links_to_files(svg))
        return {nullptr, {}, "This drawing links to other files, so it is not drawn here."};
    const auto size = preview::svg_size(svg);
    if (!size) return {nullptr, {}, std::string(diagram_empty)};
    auto picture = std::make_shared<ui::EncodedPicture>();
    // A PNG is preferred when the renderer supplied one; the SVG text is kept in the result either
    // way.
    if (drawn->png.isEmpty()) {
        picture->kind = ui::PictureKind::Svg;
        // This constructor copies the bytes, so the string can still be moved into the result
        // below.
        picture->bytes = QByteArray(svg.data(), qsizetype(svg.size()));
    } else {
        picture->kind = ui::PictureKind::Png;
        picture->bytes = std::move(drawn->png);
    }
    picture->id = ui::next_picture_id();
    return {
        std::make_shared<const std::string>(std::move(svg)), QSizeF(size->width, size->height), {}, std::move(picture)};
}

MermaidPreview::MermaidPreview(Cx& cx)
    : m_picture(cx.app().new_entity<PicturePreview>([](PicturePreview::Cx& pcx) { return PicturePreview(pcx); })) {}

void MermaidPreview::set_source(std::shared_ptr<const std::string> text, Cx& cx) {
    if (!text) return;
    // The mode is read when the source is set and travels with the task, so one drawing uses one
    // mode throughout.
    const bool dark = kit::active_theme(cx.app()).mode == theme::Mode::Dark;
    m_task = cx.spawn([text = std::move(text), dark](WeakEntity<MermaidPreview> weak, App& app) -> Task<void> {
        auto drawing = draw_diagram(*text, dark, app);
        const DiagramResult result = co_await std::move(drawing);
        // The preview may be gone by the time the drawing is done; the result is then not shown.
        weak.update_if_live(app, [&](MermaidPreview& v, Cx& cx) { v.show_result(result, cx); });
    });
}

void MermaidPreview::show_result(const DiagramResult& result, Cx& cx) {
    if (result.svg) {
        m_message.reset();
        m_picture.update(cx.app(), [&](PicturePreview& p, PicturePreview::Cx& pcx) {
            p.show_diagram(result.picture, result.size, pcx);
        });
    } else {
        // The picture is left alone, so the last good drawing stays visible under the message.
        m_message = result.failure;
    }
    release_evicted_pictures(cx.app());
    cx.notify();
}

gui::Element MermaidPreview::render(gui::Window&, Cx& cx) {
    App& app = cx.app();
    gui::Element root = gui::div().id("mermaid-preview").relative().size_full().child(gui::view(m_picture));
    if (!m_message) return root;
    QColor back = kit::color(app, "danger.background");
    // Copied before the alpha is lowered: the text keeps the full colour while the box behind it
    // has 0.12 of it and lets the drawing show through.
    const QColor fore = back;
    back.setAlphaF(back.alphaF() * 0.12f);
    return std::move(root).child(gui::div()
                                     .id("mermaid-message")
                                     .absolute()
                                     .top(gui::rem(0.5))
                                     .left(gui::rem(0.5))
                                     .right(gui::rem(0.5))
                                     .py(gui::rem(0.5))
                                     .px(gui::rem(0.75))
                                     .rounded(gui::rem(0.375))
                                     .bg(back)
                                     .text_size(gui::rem(0.75))
                                     .text_color(fore)
                                     .child(*m_message));
}

}  // namespace documents
