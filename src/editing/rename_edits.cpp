/*
 * Turns a list of edits per file into new texts held in memory, then swaps them onto disk with a
 * way back. plan_rename folds the entries by FileKey, refuses the whole rename on the first kind
 * of obstacle it meets, and writes nothing. Its RenamePlan carries the old and new text of each
 * other file to write_rename, which passes them to replace_if_holding one by one. When one stops,
 * the same helper runs with the texts swapped to restore those already written.
 */
#include "editing/rename_edits.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/utf8.h"
#include "editing/error.h"
#include "platform/beneath.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace editing {

namespace fs = std::filesystem;

namespace {

// File names can hold bytes that are not UTF-8, so they are made lossy before they enter a
// message.
std::string file_name(const fs::path& path) { return base::lossy_utf8(path.filename().string()); }

// Names for a sentence: a few, then how many more.
std::string named(const std::vector<std::string>& names) {
    constexpr std::size_t shown = 5;
    if (names.size() <= shown) return fmt::format("{}", fmt::join(names, ", "));
    return fmt::format("{} and {} more", fmt::join(names.begin(), names.begin() + shown, ", "), names.size() - shown);
}

// A file as the kernel knows it, so that every spelling of it (".", "..",
// a link) is one key; a path that names nothing is its own lexical form.
using FileKey = std::variant<std::pair<dev_t, ino_t>, std::string>;

FileKey key_of(const fs::path& path) {
    const base::Result<struct stat> info = platform::path_facts(path);
    // Device and inode identify the file while its facts can be read; otherwise the absolute
    // normalized path stands in, and the variant keeps the two kinds from ever comparing equal.
    if (info) return std::pair(info->st_dev, info->st_ino);
    return fs::absolute(path).lexically_normal().string();
}

// Keeps each edit once: two spellings of one file list the same edits.
void add_once(std::vector<TextEdit>& into, const std::vector<TextEdit>& edits) {
    if (into.empty()) {
        into = edits;
        return;
    }
    using Key = std::tuple<TextPosition, TextPosition, std::string_view>;
    std::set<Key> listed;
    for (const TextEdit& e : into) listed.emplace(e.start, e.end, e.new_text);
    // The set's keys view strings held by into, so new edits are gathered apart and appended after
    // the loop; growing into earlier could move those strings and leave the views dangling.
    std::vector<TextEdit> added;
    for (const TextEdit& edit : edits) {
        if (listed.emplace(edit.start, edit.end, edit.new_text).second) added.push_back(edit);
    }
    into.insert(into.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

// Changed means the file could not be opened or read, or holds other text; Failed means the
// replacement could not be made, written or committed. write_rename words its message by this
// difference.
enum class Replace { Done, Changed, Failed };

struct Replaced {
    Replace result = Replace::Done;
    base::Error error{""};
};

// Replaces the file at `place` with `text` while it still holds `expected`,
// compared once the new file is ready to take its name, so that as little
// as can be lies between the look and the replace.
Replaced replace_if_holding(const platform::Place& place, std::string_view expected, std::string_view text) {
    // Non-blocking, so that opening a FIFO with no writer returns at once instead of hanging the
    // task.
    auto opened = platform::open_beneath(place, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!opened) return {Replace::Changed, std::move(opened).error()};
    auto file = platform::NamedFile::adopt(std::move(*opened), place.path());
    if (!file) return {Replace::Changed, std::move(file).error()};
    struct stat info {};
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits; 0644
    // stands in when fstat fails.
    const mode_t mode = ::fstat(file->fd(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    // The file keeps its permissions.
    auto replacement = platform::AtomicFile::create(place, {.mode = mode, .exact_mode = true});
    if (!replacement) return {Replace::Failed, std::move(replacement).error()};
    const std::string_view pieces[] = {text};
    if (auto wrote = replacement->write(pieces); !wrote) return {Replace::Failed, std::move(wrote).error()};
    // One byte more than expected is asked for, so a file that only grew also compares unequal:
    // with "ab" expected and "abc" on disk, three bytes are compared with two.
    auto now = file->read_head(expected.size() + 1);
    if (!now) return {Replace::Changed, std::move(now).error()};
    if (*now != expected) return {Replace::Changed, base::Error("")};
    if (auto committed = replacement->commit(); !committed) return {Replace::Failed, std::move(committed).error()};
    return {};
}

}  // namespace

base::Result<RenamePlan> plan_rename(const std::vector<FileEdits>& changes, const fs::path& current_path,
                                     std::string_view current_text,
                                     const std::function<bool(const fs::path&)>& has_unsaved_copy,
                                     const platform::Root& root) {
    // Every spelling of a file is folded into one entry, in one pass: a
    // rename of thousands of files never compares them pairwise.
    const FileKey current_key = key_of(current_path);
    // Maps a key to its position in files, which keeps the order and the spelling of first
    // mention.
    std::map<FileKey, std::size_t> index;
    std::vector<FileEdits> files;
    std::vector<std::string> unknown;
    for (const FileEdits& change : changes) {
        FileKey key = key_of(change.path);
        const bool current = key == current_key;
        auto [at, added] = index.try_emplace(std::move(key), files.size());
        if (added) {
            files.push_back(FileEdits{change.path, {}, change.seen_text});
        } else if (!current && change.seen_text && files[at->second].seen_text &&
                   *change.seen_text != *files[at->second].seen_text) {
            // Two texts for one file: at most one of them is on disk. (The
            // tab's own text is the one given.)
            unknown.push_back(file_name(change.path));
        } else if (!files[at->second].seen_text) {
            files[at->second].seen_text = change.seen_text;
        }
        add_once(files[at->second].edits, change.edits);
    }

    RenamePlan plan;
    plan.file_count = files.size();
    std::vector<std::string> unsaved;
    // The whole list is looked at before failing, so the message can draw on all the files that
    // stand in the way.
    for (const FileEdits& file : files) {
        const bool current = key_of(file.path) == current_key;
        if (!current && has_unsaved_copy && has_unsaved_copy(file.path)) unsaved.push_back(file_name(file.path));
        if (!current && !file.seen_text) unknown.push_back(file_name(file.path));
    }
    if (!unsaved.empty()) return base::fail(fmt::format("save {} first: the rename changes it too", named(unsaved)));
    if (!unknown.empty()) {
        return base::fail(fmt::format(
            "The language server's rename of {} was computed on a text that is not known, so nothing was renamed; "
            "rename again.",
            named(unknown)));
    }

    // Past the checks above, every file but the tab's own has a seen_text, so the dereference
    // below holds.
    for (FileEdits& file : files) {
        const bool current = key_of(file.path) == current_key;
        const std::string_view text = current ? current_text : std::string_view(*file.seen_text);
        auto changed = apply_edits_to(text, file.edits);
        if (!changed) {
            return base::fail(fmt::format("The language server's rename in {} cannot be made: {}; nothing was renamed.",
                                          file_name(file.path), changed.error().message()));
        }
        if (!base::is_valid_utf8(*changed)) {
            return base::fail(
                fmt::format("The language server's rename in {} would not leave UTF-8 text; nothing "
                            "was renamed.",
                            file_name(file.path)));
        }
        // The tab's own text is only handed back, so it gets no place and is not checked against
        // root.
        if (current) {
            plan.current_new_text = std::move(*changed);
            continue;
        }
        // Links are resolved first, so the root check and the later replacement act on the file a
        // link leads to; a path that cannot be resolved is tried as named.
        base::Result<fs::path> real = platform::canonical_path(file.path);
        const fs::path target = real ? *real : file.path;
        // A language server's answer names the files: one that leads out of
        // the workspace is not the rename's to change.
        auto place = root.place(target);
        if (!place) {
            return base::fail(fmt::format("The rename would change {}, which lies outside {}; nothing was changed.",
                                          target.string(), root.path().string()));
        }
        // The path keeps the spelling of first mention for messages, while the place leads to the
        // resolved file. The seen text can be moved out here because text, which views it, is not
        // read again.
        plan.others.push_back(PlannedFile{.path = std::move(file.path),
                                          .place = std::move(*place),
                                          .old_text = std::move(*file.seen_text),
                                          .new_text = std::move(*changed)});
    }
    return plan;
}

base::Result<RenameOutcome> write_rename(const RenamePlan& plan, const std::function<void(std::size_t)>& progress) {
    RenameOutcome outcome{.file_count = plan.file_count, .written = {}};
    // Counts the files written so far, so after a stop the first done entries of plan.others are
    // the ones to put back.
    std::size_t done = 0;
    std::optional<std::pair<const PlannedFile*, Replaced>> stopped;
    for (const PlannedFile& file : plan.others) {
        Replaced replaced = replace_if_holding(file.place, file.old_text, file.new_text);
        if (replaced.result != Replace::Done) {
            stopped.emplace(&file, std::move(replaced));
            break;
        }
        outcome.written.push_back(file.path);
        ++done;
        if (progress) progress(done);
    }
    if (!stopped) return outcome;

    // Put back, latest first; a file changed since it was written keeps
    // what it holds now.
    std::vector<std::string> changed_since;
    std::vector<std::string> not_put_back;
    // With done at 3 this visits 2, 1 and 0, and with done at 0 nothing. A restore that does not
    // succeed leaves the loop running, so each written file gets its try.
    for (std::size_t i = done; i-- > 0;) {
        const PlannedFile& file = plan.others[i];
        // The texts trade places: the file must still hold new_text, and old_text goes back.
        const Replace back = replace_if_holding(file.place, file.new_text, file.old_text).result;
        // Inserting at the front while walking backwards lists the names in plan order.
        if (back == Replace::Changed) changed_since.insert(changed_since.begin(), file_name(file.path));
        if (back == Replace::Failed) not_put_back.insert(not_put_back.begin(), file_name(file.path));
    }
    const auto& [file, why] = *stopped;
    const std::string name = file_name(file->path);
    const std::string what = why.result == Replace::Changed
                                 ? fmt::format("{} changed on disk since the language server was given its text", name)
                                 : fmt::format("{} could not be written", name);
    std::string sentence;
    // Each written file was put back, so the message can say that nothing was renamed; with done
    // at 2 it adds "(the 2 files already renamed were put back)".
    if (changed_since.empty() && not_put_back.empty()) {
        const std::string put_back = done == 0 ? std::string()
                                               : fmt::format(" (the {} file{} already renamed {} put back)", done,
                                                             done == 1 ? "" : "s", done == 1 ? "was" : "were");
        sentence = why.result == Replace::Changed
                       ? fmt::format("{}, so nothing was renamed{}; rename again.", what, put_back)
                       : fmt::format("Nothing was renamed{}; rename again once {} can be written.", put_back, name);
    } else {
        std::vector<std::string> left;
        if (!changed_since.empty()) {
            const bool one = changed_since.size() == 1;
            left.push_back(fmt::format("{} changed again after {} renamed, so {} that text", named(changed_since),
                                       one ? "it was" : "they were", one ? "it keeps" : "they keep"));
        }
        if (!not_put_back.empty()) {
            left.push_back(fmt::format("{} could not be put back and {} the new name", named(not_put_back),
                                       not_put_back.size() == 1 ? "keeps" : "keep"));
        }
        sentence = fmt::format("{}, so the rename stopped: {}; the other files were not changed.", what,
                               fmt::join(left, "; "));
    }
    base::Error error(std::move(sentence));
    // The cause is attached only where writing failed; for a changed file the sentence already
    // gives the reason, and the error is empty when the texts merely differed.
    if (why.result == Replace::Failed) error = std::move(error).with_cause(why.error);
    return std::unexpected(std::move(error));
}

}  // namespace editing
