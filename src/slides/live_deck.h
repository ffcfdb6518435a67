#pragma once

// The live state of one open deck: its page files in memory, a version that
// grows with every recorded change, and the history of steps that undo and
// redo replay. Every writer of the deck's page files goes through it (the
// page, the app's own windows, the folder watch), and its lock is held
// across the disk writes of one edit so that no two writers interleave.
//
// The members come in faces, each for its readers:
// - the page's edits and undo: apply, step, snapshot, version, file,
//   set_selection, set_report;
// - reading the folder again: load, refresh_deck_files;
// - the agent's side (the labels of hand changes, what the page selected and
//   reported): take_recent_labels, selection, report. The agent's change
//   history and the page report's later fields join this face.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "platform/document_folder.h"
#include "slides/deck_files.h"

namespace slides {

// A null before or after stands for a file that is not there.
struct FileChange {
    std::string file;
    Content before;
    Content after;
};

struct EditStep {
    std::vector<FileChange> changes;
    std::string label;
    std::chrono::steady_clock::time_point time;
    // A difference found on disk rather than made through the live deck.
    bool outside = false;
    // The version the step was made at: which step a recent edit's label is of.
    std::uint64_t serial = 0;
};

// A hand edit not yet told to the agent: its label and its step.
struct RecentEdit {
    std::string label;
    std::uint64_t step = 0;
    bool operator==(const RecentEdit&) const = default;
};

// What one recorded change touched, and the version it made.
struct DeckChange {
    std::vector<std::string> paths;
    std::uint64_t version = 0;
};

struct EditError {
    enum class Kind { Stale, Failed };
    Kind kind = Kind::Failed;
    std::vector<std::string> stale;
    base::Error error;
};

// A replay that failed part-way and could not be put back either: the
// deck on disk moved, so the change is still to be announced.
struct StepResult {
    std::optional<DeckChange> change;
    std::optional<base::Error> error;
};

struct DeckSnapshot {
    std::vector<std::pair<std::string, Content>> files;
    std::uint64_t version = 0;
    bool can_undo = false;
    bool can_redo = false;
};

// One file's new content, or none to remove it.
using PageWrite = std::pair<std::string, std::optional<std::string>>;
// A path and the mark its writer built on (empty for a file taken as absent).
using BaseMark = std::pair<std::string, std::string>;

inline constexpr std::size_t undo_step_limit = 300;
inline constexpr std::size_t recent_label_limit = 24;

// A deck's change history: the steps undo and redo replay, the recent hand
// edits (an undone one leaves them, a redone one comes back) and the version
// every recorded change raises.
struct DeckHistory {
    std::vector<EditStep> undo;
    std::vector<EditStep> redo;
    std::vector<RecentEdit> recent;
    std::uint64_t version = 1;
};

// The labels of the recent edits, oldest first, a label repeated at once
// told once.
std::vector<std::string> recent_labels(const DeckHistory& history);

enum class ChangeOrigin { Page, Disk };

// Records changes already made to the file map, under the deck's lock: a
// burst of disk changes less than 6 s apart, or page writes of the same
// files under one label less than 2 s apart, become one step.
DeckChange record_deck_change(DeckHistory& history, std::vector<FileChange> changes, ChangeOrigin origin,
                              const std::string& label);

class LiveDeck;
// Brings the deck's files in step with its folder and records what differs
// as one step from disk; none when nothing did. The one re-reading of a
// deck's folder (the import's "reload" is this too). A file whose reading
// failed for a passing reason keeps what the deck held, and the failure is
// logged. Any thread.
std::optional<DeckChange> refresh_deck_files(LiveDeck& deck);

class LiveDeck {
public:
    // Never fails: unreadable files are missing from the map.
    static std::shared_ptr<LiveDeck> load(std::string deck_id, std::filesystem::path site);

    const std::string& deck_id() const { return m_deck_id; }
    const std::filesystem::path& site() const { return m_site; }

    // Checks the marks, writes the files and records one step.
    [[nodiscard]] std::expected<DeckChange, EditError> apply(const std::vector<PageWrite>& changes,
                                                             const std::vector<BaseMark>& base,
                                                             const std::string& label);
    // Replays the last step backwards (undo) or forwards. Nothing to replay
    // gives neither a change nor an error. A write that fails part-way puts
    // back the files already rewritten and keeps the step where it was.
    StepResult step(bool undo);

    DeckSnapshot snapshot() const;
    std::uint64_t version() const;
    Content file(const std::string& path) const;

    void set_selection(std::optional<base::Json> selection);
    void set_report(base::Json report);
    std::optional<base::Json> selection() const;
    std::optional<base::Json> report() const;
    // The labels of the page's edits since the last call, emptied.
    std::vector<std::string> take_recent_labels();

private:
    friend std::optional<DeckChange> refresh_deck_files(LiveDeck& deck);
    LiveDeck(std::string deck_id, std::filesystem::path site, FileMap files);
    [[nodiscard]] base::Result<void> write(const std::string& path, const Content& content);
    // Holds the deck's folder while the deck is open: from its load, or
    // from the first use after a load that found no folder.
    void hold_folder();

    const std::string m_deck_id;
    const std::filesystem::path m_site;
    mutable std::mutex m_lock;
    DeckHistory m_history;
    std::optional<base::Json> m_selection;
    std::optional<base::Json> m_report;
    FileMap m_files;
    std::mutex m_folder_lock;
    std::optional<platform::DocumentFolder> m_folder;
};

// The "deck" call's reading: version, every file with its mark, and for
// the owner whether undo and redo are offered.
base::Json deck_json(const LiveDeck& deck, bool with_history);

}  // namespace slides
