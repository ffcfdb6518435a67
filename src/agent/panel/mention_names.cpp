/*
 * Reads the file names and code symbols of a chat's folders for the mention menu, without letting
 * a slow drive hold back the rest. read_mention_names starts one read_folder per folder; each
 * writes its own slot of a shared Loading, and names_of builds a result from whatever the slots
 * hold. Results so far go to `so_far`, the finished one is returned. If a drive did not answer,
 * the result's `late` task waits for it and reads those folders again through read_late.
 */
#include "agent/panel/mention_names.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "agent/connection/unicode_text.h"
#include "base/log.h"
#include "platform/drive_map.h"
#include "platform/folder_entries.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "remote/once_answered.h"

namespace agent {

namespace {

using Found = std::pair<std::vector<std::string>, std::vector<MentionSymbol>>;

// One load's folders and what each has given so far.
struct Loading {
    // The vectors below have one slot per root, at the same index.
    std::vector<LabelledFolder> roots;
    // Empty when no symbol scan is installed; files are then listed without symbols.
    std::function<std::vector<MentionSymbol>(const std::vector<LabelledFolder>&, const std::vector<std::string>&)> scan;
    // No value until the folder has given names. It may first hold just a part, from before a
    // drive was met, which the full read replaces.
    std::vector<std::optional<Found>> found;
    // The drive whose names each folder still waits on.
    std::vector<std::optional<std::string>> reading;
    // Why each folder lacks a drive's names, and that drive's lane.
    std::vector<std::optional<std::string>> unanswered;
    std::vector<std::optional<std::string>> lanes;
};

// Each text once, in the order first met, joined by `between`.
std::optional<std::string> joined(const std::vector<std::optional<std::string>>& texts, std::string_view between) {
    std::vector<std::string_view> seen;
    std::string out;
    for (const std::optional<std::string>& text : texts) {
        if (!text || std::ranges::find(seen, std::string_view(*text)) != seen.end()) continue;
        seen.push_back(*text);
        if (!out.empty()) out += between;
        out += *text;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// None once no folder waits on a drive. Two folders on the same drive name it once.
std::optional<std::string> reading_line(const Loading& loading) {
    std::optional<std::string> drives = joined(loading.reading, ", ");
    if (!drives) return std::nullopt;
    return fmt::format("Still reading the names on {}\u2026", *drives);
}

// Copies out of `loading` instead of moving, because the same slots are read again for later
// results. Names follow the order of the roots, not the order in which the reads ended. `late` is
// left for the caller to fill.
MentionNamesRead names_of(const Loading& loading) {
    std::vector<std::string> files;
    std::vector<MentionSymbol> symbols;
    for (const std::optional<Found>& found : loading.found) {
        if (!found) continue;
        // Files of all the folders are gathered before mention_file_list runs, so its folder
        // entries come once, ahead of every file.
        files.insert(files.end(), found->first.begin(), found->first.end());
        symbols.insert(symbols.end(), found->second.begin(), found->second.end());
    }
    return MentionNamesRead{.symbols = std::make_shared<const std::vector<MentionSymbol>>(std::move(symbols)),
                            .files = std::make_shared<const std::vector<std::string>>(mention_file_list(files)),
                            .reading = reading_line(loading),
                            .unanswered = joined(loading.unanswered, " "),
                            .late = std::nullopt};
}

// The folder at `i` walked, and its files scanned, where a look at it
// belongs; `found_here` is told the names on this computer when the walk
// meets a drive below the folder, before it waits on that drive.
runtime::Task<void> read_folder(runtime::App& app, std::shared_ptr<Loading> loading, std::size_t i,
                                std::function<void()> found_here) {
    // The walk gets its own copies of the roots and the scan and returns its result, so it does
    // not touch `loading`; the slots are written by the callback and after the wait.
    auto walk = remote::walk_handing_over(
        app, {loading->roots[i].path},
        [roots = loading->roots, scan = loading->scan, i]() -> Found {
            std::vector<std::string> files = display_paths_of(roots, i);
            std::vector<MentionSymbol> symbols = scan ? scan(roots, files) : std::vector<MentionSymbol>{};
            return Found{std::move(files), std::move(symbols)};
        },
        remote::WalkWait::Deadline,
        [loading, i, found_here = std::move(found_here)](const Found& here, const platform::Drive& met) {
            // The slots are filled before found_here is called, as it builds its result from them.
            // The lane is noted here because read_late needs it if the drive then fails to answer.
            loading->found[i] = here;
            loading->reading[i] = met.name;
            loading->lanes[i] = met.lane;
            // Empty when read_late calls, which reports its result once at the end.
            if (found_here) found_here();
        },
        remote::Late::FillsIn);
    remote::Walked<Found> walked = co_await std::move(walk);
    // The wait is over whether or not the drive answered, so the folder leaves the "still reading"
    // line in both cases.
    loading->reading[i].reset();
    // When the walk brings nothing, the names found before the drive was met stay in the slot.
    if (walked.found) loading->found[i] = std::move(walked.found);
    if (walked.unanswered) {
        QM_WARN("the names to mention lack a drive's: {}", walked.unanswered->message());
        loading->unanswered[i] = walked.unanswered->message();
    } else {
        // Clearing both after a full read matters on a repeat: read_late picks folders by
        // `unanswered` and waits on every lane still set.
        loading->unanswered[i].reset();
        loading->lanes[i].reset();
    }
}

// The folders that lacked a drive's names, read again once each such drive
// has answered what held it.
runtime::Task<MentionNamesRead> read_late(runtime::App& app, std::shared_ptr<Loading> loading) {
    // The drives are awaited one after another, so the folders are read again only when the last
    // has answered.
    for (const std::optional<std::string>& lane : loading->lanes) {
        if (!lane) continue;
        auto answered = remote::once_drive_answers(app, *lane);
        co_await std::move(answered);
    }
    std::vector<runtime::Task<void>> reads;
    // Folders that were read in full keep their names and are not walked again.
    for (std::size_t i = 0; i < loading->roots.size(); ++i)
        if (loading->unanswered[i]) reads.push_back(app.spawn(read_folder(app, loading, i, {})));
    for (runtime::Task<void>& read : reads) co_await std::move(read);
    MentionNamesRead out = names_of(*loading);
    // A drive may fail again during this read. The result then carries a further `late` task over
    // the same `loading`, and so on until nothing is lacking.
    if (out.unanswered) out.late = app.spawn(read_late(app, loading));
    co_return out;
}

}  // namespace

// Calls `so_far`, if there is one, with partial results while folders are still being read. The
// task's own result is the complete one, save for drives listed as unanswered.
runtime::Task<MentionNamesRead> read_mention_names(runtime::App& app, std::vector<LabelledFolder> roots,
                                                   std::function<void(MentionNamesRead)> so_far) {
    auto loading = std::make_shared<Loading>();
    if (const auto* index = app.try_global<MentionSymbolScan>()) loading->scan = index->scan;
    // Taken before `roots` is moved from on the next line.
    const std::size_t count = roots.size();
    loading->roots = std::move(roots);
    loading->found.resize(count);
    loading->reading.resize(count);
    loading->unanswered.resize(count);
    loading->lanes.resize(count);
    // A folder that itself lies on a drive (or is a link into one) is read
    // on that drive's thread from the start.
    for (std::size_t i = 0; i < count; ++i)
        if (std::optional<platform::Drive> drive = platform::drive_at(loading->roots[i].path)) {
            // Set before any read starts, so that the first message below can already name the
            // drive.
            loading->reading[i] = drive->name;
            loading->lanes[i] = drive->lane;
        }
    // Counts the folders not yet finished, shared by the reads and `offer`.
    auto pending = std::make_shared<std::size_t>(count);
    // Stays silent at zero, since the returned result covers that case. With two folders, the
    // first to end reports and the second does not. A folder that meets a drive midway is still
    // counted, so its partial names are reported.
    const auto offer = [loading, pending, so_far] {
        if (*pending > 0 && so_far) so_far(names_of(*loading));
    };
    // Tells of the drives before anything is read. The lists are null here, not empty, as there
    // are no names yet.
    if (so_far && reading_line(*loading))
        so_far(MentionNamesRead{.symbols = nullptr,
                                .files = nullptr,
                                .reading = reading_line(*loading),
                                .unanswered = std::nullopt,
                                .late = std::nullopt});
    std::vector<runtime::Task<void>> reads;
    // All reads are started before any is awaited, so a folder on a slow drive does not delay the
    // others.
    for (std::size_t i = 0; i < count; ++i)
        reads.push_back(app.spawn([loading, pending, offer, i](runtime::App& app) -> runtime::Task<void> {
            auto read = read_folder(app, loading, i, offer);
            co_await std::move(read);
            // Must come before offer(), or the last folder would report a partial result just
            // ahead of the final one.
            --*pending;
            offer();
        }));
    for (runtime::Task<void>& read : reads) co_await std::move(read);
    MentionNamesRead out = names_of(*loading);
    if (out.unanswered) out.late = app.spawn(read_late(app, loading));
    co_return out;
}

// Lists one root's files, sorted byte-wise. With several roots each path starts with its root's
// label, as in "app/src/main.cpp"; with one root it is just "src/main.cpp". An index out of range
// throws from at().
std::vector<std::string> display_paths_of(const std::vector<LabelledFolder>& roots, std::size_t index) {
    const LabelledFolder& root = roots.at(index);
    const std::string prefix = roots.size() > 1 ? root.label + "/" : std::string();
    std::vector<std::string> found;
    (void)platform::walk_tree(root.path, [&](const platform::TreeEntry& entry) {
        // A ".git" folder is passed over at any depth, while a plain file of that name is listed
        // like others.
        if (entry.kind == platform::PathKind::Folder)
            return entry.relative.filename() == ".git" ? platform::WalkStep::Pass : platform::WalkStep::Enter;
        if (entry.kind == platform::PathKind::File)
            found.push_back(prefix + path_text(entry.relative.generic_string()));
        return platform::WalkStep::Enter;
    });
    std::sort(found.begin(), found.end());
    return found;
}

// Sorted within each root but not across them: the roots keep their given order.
std::vector<std::string> display_paths(const std::vector<LabelledFolder>& roots) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        std::vector<std::string> found = display_paths_of(roots, i);
        out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return out;
}

}  // namespace agent
