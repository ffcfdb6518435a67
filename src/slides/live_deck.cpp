/*
 * Keeps a deck's page files in memory in step with its folder, with an undo and redo history over
 * both. Edits enter through apply and changes found on disk through refresh_deck_files; both end
 * in record_deck_change, which raises the version and adds an undo step or extends the last one.
 * LiveDeck::step replays a step either way and moves it to the other stack. Files, history,
 * selection and report are guarded by m_lock. The folder handle has m_folder_lock, which write
 * takes while m_lock is held, so taking m_lock under m_folder_lock could deadlock.
 */
#include "slides/live_deck.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "slides/error.h"

namespace slides {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool same_bytes(const Content& a, const Content& b) {
    // A null content stands for a file that does not exist, which differs from one that is there
    // but empty. Equal pointers spare comparing the bytes.
    if (!a || !b) return !a && !b;
    return a == b || *a == *b;
}

// Whole seconds since `then`; a time that lies after now counts as recent.
std::int64_t whole_seconds_since(Clock::time_point then, Clock::time_point now) {
    if (then > now) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

bool same_paths(const std::vector<FileChange>& a, const std::vector<FileChange>& b) {
    return std::ranges::equal(a, b, [](const FileChange& x, const FileChange& y) { return x.file == y.file; });
}

void put(FileMap& files, const std::string& path, const Content& content) {
    // A missing file has no entry at all, so no null content enters the map here; deck_json
    // dereferences each content and relies on that.
    if (content)
        files[path] = content;
    else
        files.erase(path);
}

}  // namespace

LiveDeck::LiveDeck(std::string deck_id, fs::path site, FileMap files)
    : m_deck_id(std::move(deck_id)), m_site(std::move(site)), m_files(std::move(files)) {}

std::shared_ptr<LiveDeck> LiveDeck::load(std::string deck_id, fs::path site) {
    std::shared_ptr<LiveDeck> deck(new LiveDeck(std::move(deck_id), std::move(site), {}));
    deck->hold_folder();
    deck->m_files = read_page_files(deck->m_site);
    return deck;
}

void LiveDeck::hold_folder() {
    std::lock_guard hold(m_folder_lock);
    if (m_folder) return;
    // Not there yet (a deck whose artifact is still being made): every
    // reading and writing says so until a later use finds it.
    if (auto held = platform::DocumentFolder::hold(deck_root(m_site))) m_folder = std::move(*held);
}

base::Result<void> LiveDeck::write(const std::string& path, const Content& content) {
    hold_folder();
    if (content) return write_page_file(m_site, path, std::string_view(*content));
    return write_page_file(m_site, path, std::nullopt);
}

DeckChange record_deck_change(DeckHistory& history, std::vector<FileChange> changes, ChangeOrigin origin,
                              const std::string& label) {
    // The caller must hold the lock that guards the history. Without changes the version and the
    // redo steps stay, so an edit that alters nothing costs no redo.
    if (changes.empty()) return {{}, history.version};
    const bool outside = origin == ChangeOrigin::Disk;
    DeckChange made;
    for (const FileChange& change : changes) made.paths.push_back(change.file);
    ++history.version;
    made.version = history.version;
    // Redo steps hold whole file contents from before this change; replayed after it, they could
    // overwrite it.
    history.redo.clear();
    const Clock::time_point now = Clock::now();
    std::uint64_t serial = made.version;
    if (!history.undo.empty()) {
        EditStep& last = history.undo.back();
        const std::int64_t age = whole_seconds_since(last.time, now);
        // Outside changes merge within 6 seconds of the last one; page edits need the same label,
        // the same files in the same order and less than 2 seconds. Ages are whole seconds, so 1.9
        // s counts as 1 and merges, while 2.0 s does not. An outside change and a page edit never
        // share a step.
        const bool merge = last.outside == outside &&
                           (outside ? age < 6 : last.label == label && age < 2 && same_paths(last.changes, changes));
        if (merge) {
            for (FileChange& change : changes) {
                // The earlier before is kept: a file that went from A to B and now goes from B to
                // C becomes one change from A to C, so a single undo gives back A.
                auto same = std::ranges::find(last.changes, change.file, &FileChange::file);
                if (same != last.changes.end())
                    same->after = std::move(change.after);
                else
                    last.changes.push_back(std::move(change));
            }
            last.time = now;
            serial = last.serial;
        }
    }
    // The serial still equals the new version only when nothing was merged, as a merged step keeps
    // the serial it was opened with. Past the limit the oldest step is dropped and can no longer
    // be undone.
    if (serial == made.version) {
        history.undo.push_back({std::move(changes), label, now, outside, serial});
        if (history.undo.size() > undo_step_limit) history.undo.erase(history.undo.begin());
    }
    // A step that grew after it was told is told again.
    std::vector<RecentEdit>& recent = history.recent;
    if (!outside && !label.empty() && std::ranges::find(recent, serial, &RecentEdit::step) == recent.end()) {
        recent.push_back({label, serial});
        if (recent.size() > recent_label_limit) recent.erase(recent.begin());
    }
    return made;
}

std::vector<std::string> recent_labels(const DeckHistory& history) {
    std::vector<std::string> labels;
    for (const RecentEdit& edit : history.recent)
        if (labels.empty() || labels.back() != edit.label) labels.push_back(edit.label);
    return labels;
}

std::expected<DeckChange, EditError> LiveDeck::apply(const std::vector<PageWrite>& changes,
                                                     const std::vector<BaseMark>& base, const std::string& label) {
    std::lock_guard lock(m_lock);
    // All paths and then all marks are checked before the first write, so a refusal of either kind
    // leaves folder, files and history untouched.
    for (const auto& [path, content] : changes)
        if (!is_page_file(path))
            return std::unexpected(
                EditError{EditError::Kind::Failed,
                          {},
                          base::Error(SlidesError::NotAPageFile,
                                      fmt::format("{} is not a file of the deck's that the page writes", path))});
    std::vector<std::string> stale;
    for (const auto& [path, mark] : base) {
        auto it = m_files.find(path);
        if (mark_of(it == m_files.end() ? Content() : it->second) != mark) stale.push_back(path);
    }
    if (!stale.empty()) return std::unexpected(EditError{EditError::Kind::Stale, std::move(stale), base::Error()});
    std::vector<FileChange> recorded;
    for (const auto& [path, content] : changes) {
        auto it = m_files.find(path);
        const Content current = it == m_files.end() ? Content() : it->second;
        // Deleting a missing file or writing the bytes already held is skipped, so it causes no
        // write and no history entry.
        if (!content && !current) continue;
        if (content && current && *content == *current) continue;
        const Content after = content ? std::make_shared<const std::string>(*content) : Content();
        // When a later file fails, those already written stay in the folder. They are recorded
        // before the error is returned, so that undo can still take them back.
        if (auto written = write(path, after); !written) {
            (void)record_deck_change(m_history, std::move(recorded), ChangeOrigin::Page, label);
            return std::unexpected(EditError{EditError::Kind::Failed, {}, std::move(written.error())});
        }
        put(m_files, path, after);
        recorded.push_back({path, current, after});
    }
    return record_deck_change(m_history, std::move(recorded), ChangeOrigin::Page, label);
}

StepResult LiveDeck::step(bool undo) {
    std::lock_guard lock(m_lock);
    std::vector<EditStep>& from = undo ? m_history.undo : m_history.redo;
    std::vector<EditStep>& to = undo ? m_history.redo : m_history.undo;
    if (from.empty()) return {};
    EditStep step = std::move(from.back());
    from.pop_back();
    // What each rewritten file held before, to put back when a later one fails.
    std::vector<std::pair<std::string, Content>> rewritten;
    DeckChange replayed;
    auto target = [&](const FileChange& change) { return undo ? change.before : change.after; };
    auto same_path = [](const std::vector<std::pair<std::string, Content>>& list, const std::string& path) {
        return std::ranges::any_of(list, [&](const auto& entry) { return entry.first == path; });
    };
    // Replayed backwards, the step's changes are undone last first.
    std::vector<const FileChange*> order;
    for (const FileChange& change : step.changes) order.push_back(&change);
    // One step can hold the same file twice, say A to B and then B to C, when a single apply wrote
    // it twice. Undone in reverse it goes to B and then to A; in recorded order it would end at B.
    if (undo) std::ranges::reverse(order);
    for (const FileChange* change : order) {
        const Content content = target(*change);
        auto it = m_files.find(change->file);
        const Content previous = it == m_files.end() ? Content() : it->second;
        if (auto written = write(change->file, content); !written) {
            std::vector<std::string> unrestored;
            for (auto back = rewritten.rbegin(); back != rewritten.rend(); ++back) {
                if (write(back->first, back->second))
                    put(m_files, back->first, back->second);
                else if (std::ranges::find(unrestored, back->first) == unrestored.end())
                    unrestored.push_back(back->first);
            }
            from.push_back(std::move(step));
            StepResult result{std::nullopt, std::move(written.error())};
            // If everything was put back, nothing has changed and the version stays. Otherwise it
            // rises and the result carries both the error and the files left with replayed
            // content.
            if (!unrestored.empty()) {
                ++m_history.version;
                result.change = DeckChange{std::move(unrestored), m_history.version};
            }
            return result;
        }
        // Only the first content met for a path is kept, as that is the one from before the
        // replay; a later one would be a midway state.
        if (!same_path(rewritten, change->file)) rewritten.emplace_back(change->file, previous);
        put(m_files, change->file, content);
        if (std::ranges::find(replayed.paths, change->file) == replayed.paths.end())
            replayed.paths.push_back(change->file);
    }
    // An undone hand edit is no longer one to tell; redone, it is again.
    std::vector<RecentEdit>& recent = m_history.recent;
    // Matched by serial, since several steps may carry the same label.
    if (undo)
        std::erase_if(recent, [&](const RecentEdit& edit) { return edit.step == step.serial; });
    else if (!step.outside && !step.label.empty()) {
        recent.push_back({step.label, step.serial});
        if (recent.size() > recent_label_limit) recent.erase(recent.begin());
    }
    to.push_back(std::move(step));
    // The version counts changes, not places in the history: an undo at version 7 leads to 8, not
    // back to 6.
    ++m_history.version;
    replayed.version = m_history.version;
    return {std::move(replayed), std::nullopt};
}

std::optional<DeckChange> refresh_deck_files(LiveDeck& deck) {
    deck.hold_folder();
    // The folder is read under the lock: an edit in progress finishes first,
    // so a reading never catches half of it and takes the rest for an
    // outside change.
    std::lock_guard lock(deck.m_lock);
    FolderReading disk = read_deck_folder(deck.m_site, &deck.m_files);
    // What could not be read stays as the deck held it: a passing failure
    // must not read as every such file deleted.
    for (auto& [name, error] : disk.failed) {
        if (auto held = deck.m_files.find(name); held != deck.m_files.end()) disk.files[name] = held->second;
        QM_LOG_TO(log_target, base::log::Level::Warn, "refreshing the deck files failed: {}", error.with_causes());
    }
    // The insert leaves alone what was read, so only slides absent from the reading are filled in
    // from the deck.
    if (disk.slides_unlisted) {
        for (const auto& [name, content] : deck.m_files)
            if (name.starts_with("slides/")) disk.files.insert({name, content});
        QM_LOG_TO(log_target, base::log::Level::Warn, "refreshing the deck files failed: {}",
                  disk.slides_unlisted->with_causes());
    }
    std::vector<FileChange> changes;
    for (const auto& [path, content] : disk.files) {
        auto it = deck.m_files.find(path);
        const Content live = it == deck.m_files.end() ? Content() : it->second;
        if (!same_bytes(live, content)) changes.push_back({path, live, content});
    }
    // The first pass finds new and altered files, this one those the folder no longer has. Both
    // compare with m_files, so it may be replaced only after them.
    for (const auto& [path, content] : deck.m_files)
        if (!disk.files.contains(path)) changes.push_back({path, content, Content()});
    if (changes.empty()) return std::nullopt;
    deck.m_files = std::move(disk.files);
    return record_deck_change(deck.m_history, std::move(changes), ChangeOrigin::Disk, "");
}

DeckSnapshot LiveDeck::snapshot() const {
    std::lock_guard lock(m_lock);
    DeckSnapshot snap;
    // Copies paths and content pointers, not the texts; the strings are const and shared, so later
    // edits do not alter the snapshot. One lock over all fields makes files and version belong
    // together.
    snap.files.assign(m_files.begin(), m_files.end());
    snap.version = m_history.version;
    snap.can_undo = !m_history.undo.empty();
    snap.can_redo = !m_history.redo.empty();
    return snap;
}

std::uint64_t LiveDeck::version() const {
    std::lock_guard lock(m_lock);
    return m_history.version;
}

Content LiveDeck::file(const std::string& path) const {
    std::lock_guard lock(m_lock);
    auto it = m_files.find(path);
    return it == m_files.end() ? Content() : it->second;
}

void LiveDeck::set_selection(std::optional<base::Json> selection) {
    std::lock_guard lock(m_lock);
    m_selection = std::move(selection);
}

void LiveDeck::set_report(base::Json report) {
    std::lock_guard lock(m_lock);
    m_report = std::move(report);
}

std::optional<base::Json> LiveDeck::selection() const {
    std::lock_guard lock(m_lock);
    return m_selection;
}

std::optional<base::Json> LiveDeck::report() const {
    std::lock_guard lock(m_lock);
    return m_report;
}

std::vector<std::string> LiveDeck::take_recent_labels() {
    std::lock_guard lock(m_lock);
    // Reading and clearing share one lock, so an edit made meanwhile is told by the next call
    // instead of being lost.
    std::vector<std::string> labels = recent_labels(m_history);
    m_history.recent.clear();
    return labels;
}

base::Json deck_json(const LiveDeck& deck, bool with_history) {
    const DeckSnapshot snap = deck.snapshot();
    base::Json json = base::Json::object();
    json["version"] = snap.version;
    base::Json files = base::Json::object();
    // The mark is computed as apply does for its base check, so it matches there as long as the
    // file's content is unchanged.
    for (const auto& [path, content] : snap.files) files[path] = {{"text", *content}, {"mark", mark_of(content)}};
    json["files"] = std::move(files);
    if (with_history) {
        json["canUndo"] = snap.can_undo;
        json["canRedo"] = snap.can_redo;
    }
    return json;
}

}  // namespace slides
