/*
 * Turns raw disk events into messages and drops those nobody asked for. handle() passes changed
 * paths through decide(), which tests git's folder first, then the ignore rules, then the
 * registered interests; the result goes into the inbox if there is one, else into the channel. The
 * registry's table of sets is shared between threads and is used under its mutex, while the
 * filter's root, rules and target stay fixed after construction.
 */
#include "files/watch_filter.h"

#include "files/watch_inbox.h"
#include "platform/paths.h"

namespace files {

void InterestRegistry::set(std::uint64_t key, std::optional<PathSet> paths) {
    std::lock_guard lock(m_mutex);
    if (!paths) {
        m_sets.erase(key);
        return;
    }
    auto it = m_sets.find(key);
    if (it != m_sets.end() && it->second == *paths) return;
    m_sets[key] = std::move(*paths);
}

// Only the direct parent is tried: a set with "/p/build" wants "/p/build/a.o" but not
// "/p/build/x/a.o", whose parent is "/p/build/x".
bool InterestRegistry::wants(const std::string& path, const std::string& parent) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [key, set] : m_sets)
        if (set.contains(path) || set.contains(parent)) return true;
    return false;
}

std::size_t InterestRegistry::key_count() const {
    std::lock_guard lock(m_mutex);
    return m_sets.size();
}

namespace {

// decide() cuts relative paths by the root's length, so a trailing slash has to go: "/p/a/../b/"
// becomes "/p/b", while "/" stays as it is.
std::string text_of(const std::filesystem::path& path) {
    auto text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool holds(const std::string& folder, const std::string& path) { return platform::lexically_holds(folder, path); }

}  // namespace

WatchFilter::WatchFilter(std::filesystem::path root, std::shared_ptr<const IgnoreRules> rules,
                         std::shared_ptr<InterestRegistry> interests, runtime::Sender<WatchMessage> sender)
    : m_root(text_of(root)),
      m_git_folder(m_root == "/" ? "/.git" : m_root + "/.git"),
      m_rules(std::move(rules)),
      m_interests(std::move(interests)),
      m_sender(std::move(sender)) {}

WatchFilter::WatchFilter(std::filesystem::path root, std::shared_ptr<const IgnoreRules> rules,
                         std::shared_ptr<InterestRegistry> interests, std::shared_ptr<WatchInbox> inbox)
    : WatchFilter(std::move(root), std::move(rules), std::move(interests), runtime::Sender<WatchMessage>{}) {
    m_inbox = std::move(inbox);
}

// Top-level names must match whole, so "index.lock" is dropped; under "refs/" the suffix test
// drops "refs/heads/main.lock" and keeps "refs/heads/main".
bool WatchFilter::keeps_git_path(std::string_view relative) {
    if (relative == "HEAD" || relative == "index" || relative == "FETCH_HEAD" || relative == "MERGE_HEAD" ||
        relative == "packed-refs")
        return true;
    return relative.starts_with("refs/") && !relative.ends_with(".lock");
}

std::optional<WatchMessage::Kind> WatchFilter::decide(const std::string& path) const {
    if (holds(m_git_folder, path)) {
        // The folder itself has nothing after it; without this return the substr below would start
        // past the end and throw.
        if (path.size() == m_git_folder.size()) return std::nullopt;
        if (!keeps_git_path(std::string_view(path).substr(m_git_folder.size() + 1))) return std::nullopt;
        return WatchMessage::Kind::Changed;
    }
    // The root itself and paths outside it have no relative path to test against the rules, so
    // they pass.
    if (!holds(m_root, path) || path.size() == m_root.size()) return WatchMessage::Kind::Changed;
    // The filter never looks at the disk, so every path is tested as a file.
    auto relative = std::string_view(path).substr(m_root == "/" ? 1 : m_root.size() + 1);
    if (!m_rules || !m_rules->is_ignored(relative, EntryKind::File)) return WatchMessage::Kind::Changed;
    auto slash = path.rfind('/');
    // An entry directly under "/" has its last slash at 0, where substr would give an empty
    // parent.
    auto parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (m_interests && m_interests->wants(path, parent)) return WatchMessage::Kind::IgnoredChanged;
    return std::nullopt;
}

void WatchFilter::handle(const DiskEvent& event) {
    WatchMessage message;
    switch (event.kind) {
        case DiskEvent::Kind::Overflow:
            message = {.kind = WatchMessage::Kind::Rescan, .path = event.path};
            break;
        case DiskEvent::Kind::WatchLimit:
            message = {.kind = WatchMessage::Kind::WatchLimit, .path = event.path};
            break;
        case DiskEvent::Kind::Changed: {
            auto kind = decide(event.path.string());
            if (!kind) return;
            message = {.kind = *kind, .path = event.path, .change = event.change};
            break;
        }
    }
    if (m_inbox) {
        m_inbox->put(std::move(message));
        // Counted even when the inbox merges the message into a path it already holds, so sent()
        // can exceed the paths waiting.
        m_sent.fetch_add(1);
    } else if (m_sender.send(std::move(message))) {
        m_sent.fetch_add(1);
    }
}

}  // namespace files
