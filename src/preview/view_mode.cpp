/*
 * Decides which view modes each kind of file offers and remembers the last choice per kind. Fixed
 * lists hold the modes, and the first entry of a list is the default. Remembering checks a mode
 * against the kind's list before storing it, so reading the memory back needs no second check. One
 * mutex guards the shared map.
 */
#include "preview/view_mode.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace preview {

namespace {

// The spans returned by view_modes_for point into these arrays, which live as long as the program.
constexpr ViewMode k_preview_first[] = {ViewMode::Preview, ViewMode::Source, ViewMode::Split};
constexpr ViewMode k_split_first[] = {ViewMode::Split, ViewMode::Preview, ViewMode::Source};
constexpr ViewMode k_source_first[] = {ViewMode::Source, ViewMode::Preview, ViewMode::Split};
constexpr ViewMode k_source_only[] = {ViewMode::Source};

struct Memory {
    std::mutex mutex;
    // Keyed by the whole PreviewKind, while the lists depend only on its kind field.
    std::unordered_map<PreviewKind, ViewMode> modes;
};

// Made on first use, from any thread.
Memory& memory() {
    static Memory instance;
    return instance;
}

}  // namespace

ViewModeLabel view_mode_label(ViewMode mode) {
    switch (mode) {
        case ViewMode::Source:
            return {"Source", "The file's text"};
        case ViewMode::Preview:
            return {"Preview", "The file rendered"};
        case ViewMode::Split:
            return {"Split", "The text and the rendering side by side"};
    }
    // Reached only by a value outside the enumeration; both texts are then empty.
    return {};
}

std::span<const ViewMode> view_modes_for(PreviewKind kind) {
    switch (kind.kind) {
        case Kind::Table:
        case Kind::Markdown:
        case Kind::Env:
        case Kind::Log:
        case Kind::Notebook:
            return k_preview_first;
        case Kind::Mermaid:
        case Kind::Svg:
            return k_split_first;
        case Kind::Json:
        case Kind::JsonLines:
        case Kind::Yaml:
        case Kind::Toml:
        case Kind::Diff:
            return k_source_first;
        case Kind::Html:
            return k_source_only;
        default:
            return {};
    }
}

bool offers_view_mode(PreviewKind kind, ViewMode mode) {
    const auto modes = view_modes_for(kind);
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

ViewMode remembered_view_mode(PreviewKind kind) {
    const auto modes = view_modes_for(kind);
    // Must come before modes.front(), which is undefined on an empty span.
    if (modes.empty()) return ViewMode::Source;
    Memory& m = memory();
    std::scoped_lock lock(m.mutex);
    const auto found = m.modes.find(kind);
    return found != m.modes.end() ? found->second : modes.front();
}

bool remember_view_mode(PreviewKind kind, ViewMode mode) {
    // Refused before the lock is taken, so the map holds only modes that their kind offers.
    if (!offers_view_mode(kind, mode)) return false;
    Memory& m = memory();
    std::scoped_lock lock(m.mutex);
    m.modes[kind] = mode;
    return true;
}

void forget_view_modes() {
    Memory& m = memory();
    std::scoped_lock lock(m.mutex);
    m.modes.clear();
}

}  // namespace preview
