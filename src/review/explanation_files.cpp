/*
 * Writes explanations of code changes as Markdown files in a repository folder, reads them back,
 * and merges them with stored explanations to answer which ones fit a change, a commit or a path.
 * Rendering appends a marker block listing path and blob pairs, and parsing recovers those pairs,
 * so the two must agree on the format. Both origins become ExplanationEntry values, which the
 * queries filter by pair or path, strip of stored duplicates and sort. Sharing writes a temporary
 * file first and then claims a free name for it. Separately, inline code naming a file of the
 * repository is turned into links.
 */
#include "review/explanation_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <span>
#include <thread>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "git/file_queries.h"
#include "git/log.h"
#include "git/names.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/fd_io.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"
#include "review/markers.h"
#include "review/trim.h"

namespace review {

namespace {

// Rendering writes this marker and parsing searches for it, so changing it would make explanations
// already shared unreadable. It opens an HTML comment, which keeps the block out of sight where
// the Markdown is rendered.
constexpr std::string_view block_marker = "<!-- quillmarch-explanation-of";
// Parsing keeps the first 500 file lines of a block and passes over later ones.
constexpr std::size_t most_files = 500;
constexpr std::size_t most_entries = 500;
constexpr std::uintmax_t largest_file = 1'048'576;
constexpr std::size_t most_paths = 60;
// The quotient is rounded down and is at least one: 199 names stay on the calling thread, 200 are
// split over two, and from 400 the limit of four holds. The calling thread counts as one of the
// four.
constexpr std::size_t files_per_thread = 100;
constexpr std::size_t most_reading_threads = 4;

// Joins the words with single spaces, so "  my\n agent " becomes "my agent". The marker block
// gives each value one line, and a line feed left in a name would start a new line that parsing
// could take for another key. Blank input gives an empty string, which rendering uses to leave the
// line out.
std::string normalised(std::string_view text) {
    std::string out;
    for (std::string_view word : base::split_unicode_space(text)) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// An empty remainder is the folder itself, which does not count as lying in it.
bool in_explanations(std::string_view path) {
    const std::optional<std::filesystem::path> below = platform::lexically_below(explanations_dir, path);
    return below && !below->empty();
}

// Gives 0 for whatever is not wholly a number that fits: empty text, "12x" or an overflowing
// value. Such an explanation still loads, and sorts behind those with a positive time.
std::int64_t read_written(std::string_view text) {
    text = trim_ends(text);
    // std::from_chars takes a minus sign but no plus sign, so one leading plus is dropped here.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// The day is that of this computer's time zone, so one value can give different dates on two
// computers; UTC is used when the local conversion fails. Values out of range or that cannot be
// formatted give a fixed date of zeros, so a file name can still be made.
std::string date_of(std::int64_t written) {
    if (written < -377'705'023'201 || written > 253'402'207'200) return "0000-00-00";
    const std::time_t at = static_cast<std::time_t>(written);
    std::tm parts{};
    if (!localtime_r(&at, &parts) && !gmtime_r(&at, &parts)) return "0000-00-00";
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d", &parts) == 0) return "0000-00-00";
    return text;
}

// Takes its argument by value, so the caller's list keeps its order.
std::vector<ExplainedFile> sorted(std::vector<ExplainedFile> files) {
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

ExplanationEntry ExplanationEntry::from_shared(const SharedExplanation& shared) {
    // The values are matched to the members of ExplanationEntry by position, so reordering that
    // struct means reordering both lists here. The question asked stays empty because the shared
    // format has no line for it.
    return {SharedFileSource{shared.path},
            explanation_title(shared.file.body),
            shared.file.body,
            shared.file.author,
            shared.file.agent,
            shared.file.files,
            "",
            shared.file.written};
}

ExplanationEntry ExplanationEntry::from_stored(const store::StoredExplanation& stored) {
    std::vector<ExplainedFile> files;
    for (const store::ExplanationFile& f : stored.files) files.push_back({f.path, f.blob});
    // A stored explanation carries no author, and a blank title is replaced by one taken from the
    // Markdown. The creation time is divided by 1000 to bring it to the seconds that shared files
    // use; without that, stored entries would sort as far newer than shared ones.
    return {StoredSource{stored.id, stored.session_id},
            base::is_blank(stored.title) ? explanation_title(stored.markdown) : stored.title,
            stored.markdown,
            "",
            stored.agent,
            std::move(files),
            stored.asked,
            stored.created_at / 1000};
}

// Refusing stored entries means that only a shared file can hide a stored explanation, and two
// stored ones for the same files both stay. The sorted lists are compared whole, so a pair listed
// twice differs from the same pair listed once.
bool ExplanationEntry::has_same_files(const std::vector<ExplainedFile>& other) const {
    if (std::holds_alternative<StoredSource>(source)) return false;
    return sorted(files) == sorted(other);
}

// Path and blob must both match: the same path with other content is not covered, nor is the same
// content under another path.
bool ExplanationEntry::covers(const ExplainedFile& file) const {
    return std::find(files.begin(), files.end(), file) != files.end();
}

// Puts the trimmed body first, then a blank line and the marker block, with lines such as
// "written: 1700000000" and "file: ab12 src/a.cpp". The blob comes before the path because parsing
// splits at the first space, which lets a path contain spaces.
std::string render_explanation_file(const ExplanationFile& file) {
    std::string out = std::string(trim_ends(file.body)) + "\n\n";
    out += std::string(block_marker) + "\n";
    out += fmt::format("written: {}\n", file.written);
    if (const std::string author = normalised(file.author); !author.empty()) out += "author: " + author + "\n";
    if (const std::string agent = normalised(file.agent); !agent.empty()) out += "agent: " + agent + "\n";
    for (const ExplainedFile& f : file.files) out += fmt::format("file: {} {}\n", f.blob, f.path);
    out += "-->\n";
    return out;
}

namespace {

// Reads the marker block into `file` and gives where the body lies in the
// text, leaving the body itself to the caller; none when the text is not a
// shared explanation.
std::optional<std::pair<std::size_t, std::size_t>> parse_block(std::string_view text, ExplanationFile& file) {
    // Text without a marker is ordinary Markdown and is refused, as is a marker with nothing but
    // blank text before it. The body is whatever precedes the first marker.
    const std::size_t marker = text.find(block_marker);
    if (marker == std::string_view::npos) return std::nullopt;
    const std::string_view body = trim_ends(text.substr(0, marker));
    if (body.empty()) return std::nullopt;
    std::string_view block = text.substr(marker + block_marker.size());
    // Room for a file on every line of the block, so that the list is made once.
    file.files.reserve(std::min<std::size_t>(most_files, std::count(block.begin(), block.end(), '\n')));
    // Takes one line at a time until the closing line or the end of the text, so a block that is
    // never closed is still read. Lines without a colon and space, and lines with unknown keys,
    // are passed over. A repeated author, agent or time replaces the earlier one, while file lines
    // add up.
    while (!block.empty()) {
        const std::size_t feed = block.find('\n');
        std::string_view raw = block.substr(0, feed);
        block = feed == std::string_view::npos ? std::string_view() : block.substr(feed + 1);
        const std::string_view line = trim_ends(raw);
        if (line.starts_with("-->")) break;
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        const std::string_view rest = line.substr(colon + 2);
        if (key == "written") {
            file.written = read_written(rest);
        } else if (key == "author") {
            file.author = trim_ends(rest);
        } else if (key == "agent") {
            file.agent = trim_ends(rest);
        } else if (key == "file" && file.files.size() < most_files) {
            // Splits at the first space: "file: ab12 docs/my notes.md" gives the blob "ab12" and
            // the path "docs/my notes.md". A line without a space names no pair and is skipped.
            const std::size_t space = rest.find(' ');
            if (space == std::string_view::npos) continue;
            file.files.push_back({std::string(rest.substr(space + 1)), std::string(rest.substr(0, space))});
        }
    }
    // The trimmed body is a view into the text, so the distance between the two pointers is its
    // offset. The caller gets offsets rather than a view because one caller cuts the text's own
    // buffer down to the body.
    const auto start = static_cast<std::size_t>(body.data() - text.data());
    return std::pair(start, start + body.size());
}

// The same, the body taking the text's own buffer rather than a copy.
std::optional<ExplanationFile> parse_explanation_file(std::string& text) {
    ExplanationFile file;
    const auto body = parse_block(text, file);
    if (!body) return std::nullopt;
    // The tail goes first, since the end offset counts from the original start; erasing the front
    // before would shift it. The caller's string is moved from afterwards and has to be filled
    // again before its content is used.
    text.resize(body->second);
    text.erase(0, body->first);
    file.body = std::move(text);
    return file;
}

}  // namespace

std::optional<ExplanationFile> parse_explanation_file(std::string_view text) {
    ExplanationFile file;
    const auto body = parse_block(text, file);
    if (!body) return std::nullopt;
    file.body = std::string(text.substr(body->first, body->second - body->first));
    return file;
}

// Turns "Fix: the Parser (v2)!" written on 2024-05-01 into "2024-05-01-fix-the-parser-v2.md".
// Letters are lowered, and each run of other characters becomes one hyphen, except at the start
// and the end. A title without ASCII letters or digits gives "explanation" in place of the slug.
// Names are not unique, so sharing handles clashes.
std::string explanation_file_name(std::string_view title, std::int64_t written) {
    std::string slug;
    // Each pass adds at most one character, so the slug stops at 60.
    for (std::size_t at = 0; at < title.size() && slug.size() < 60;) {
        const auto c = base::decode_utf8(title, at);
        // Moves on by at least one byte even when decoding reports a length of zero, as the loop
        // would otherwise not end.
        at += std::max<std::size_t>(1, c.length);
        if ((c.code_point >= 'a' && c.code_point <= 'z') || (c.code_point >= '0' && c.code_point <= '9')) {
            slug += static_cast<char>(c.code_point);
        } else if (c.code_point >= 'A' && c.code_point <= 'Z') {
            slug += static_cast<char>(c.code_point - 'A' + 'a');
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    while (!slug.empty() && slug.front() == '-') slug.erase(slug.begin());
    const std::string date = date_of(written);
    return slug.empty() ? fmt::format("{}-explanation.md", date) : fmt::format("{}-{}.md", date, slug);
}

namespace {

base::Error system_error(int code) { return base::Error(base::errno_text(code)); }

// A file of our own in the folder, holding the whole text, that no reader of
// the folder takes for an explanation (its name does not end in ".md").
base::Result<std::string> write_temporary(int folder, std::string_view text) {
    // The process id separates processes and the counter separates threads and calls within one. A
    // name left over by an earlier process with the same id gives EEXIST, and the loop tries the
    // next number.
    static std::atomic<unsigned> counter{0};
    for (;;) {
        std::string name = fmt::format(".share-{}-{}.tmp", ::getpid(), counter.fetch_add(1));
        auto made = platform::make_file_at(folder, name.c_str(), 0644);
        if (!made) {
            if (made.error() == EEXIST) continue;
            return base::fail(system_error(made.error()));
        }
        platform::UniqueFd fd = std::move(*made);
        int code = platform::write_all(fd.get(), text);
        // The content is synced before the caller gives the file its final name, so that a crash
        // is less likely to leave that name on an empty or partial file.
        if (code == 0 && ::fsync(fd.get()) != 0) code = errno;
        // Some file systems report a failed write only on closing, so the result is checked.
        // Releasing the descriptor first keeps its owner from closing it a second time.
        if (code == 0 && ::close(fd.release()) != 0) code = errno;
        if (code != 0) {
            ::unlinkat(folder, name.c_str(), 0);
            return base::fail(system_error(code));
        }
        return name;
    }
}

// Gives the temporary file the name unless something already has it. A
// file system that cannot rename without replacing gets a hard link, which
// refuses an existing name the same way; one without hard links either (a
// mounted SSH folder) gets the name created exclusively and written there.
int take_name(int folder, const std::string& temporary, const std::string& name, std::string_view text) {
    // Gives 0 on success and an errno value otherwise. EEXIST means the name is taken and another
    // can be tried; the temporary file is left in place on failure, for that next try or for the
    // caller to remove.
    if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These codes say that the flag or the call is unsupported. Other errors, EEXIST among them,
    // go back to the caller, since another method would not help.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // A link adds a second name to the same file, so the temporary name has to be removed; the
    // content stays under the new one.
    if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return errno;
    auto made = platform::make_file_at(folder, name.c_str(), 0644);
    if (!made) return made.error();
    platform::UniqueFd fd = std::move(*made);
    int code = platform::write_all(fd.get(), text);
    if (code == 0 && ::close(fd.release()) != 0) code = errno;
    // This call created the name itself, so removing the partly written file cannot delete
    // somebody else's.
    if (code != 0) {
        ::unlinkat(folder, name.c_str(), 0);
        return code;
    }
    ::unlinkat(folder, temporary.c_str(), 0);
    return 0;
}

}  // namespace

base::Result<std::string> share_explanation(const platform::Root& root, const ExplanationFile& file) {
    const std::filesystem::path folder = root.path() / std::string(explanations_dir);
    // The folder is made and opened from the repository without leaving it:
    // a cloned repository or an agent could make a part of it a link out.
    auto dir = platform::open_folder_beneath(root, std::string(explanations_dir), true);
    if (!dir) return base::fail(std::move(dir).error().context(fmt::format("making {}", folder.string())));
    const std::string name = explanation_file_name(explanation_title(file.body), file.written);
    // Written aside first, then moved in under the first free name: two
    // shares at once never take one name, and the file appears whole.
    const std::string text = render_explanation_file(file);
    auto temporary = write_temporary(dir->get(), text);
    if (!temporary) return base::fail(base::Error(fmt::format("writing {}", name)).with_cause(temporary.error()));
    // Drops the three characters of ".md", so that a number can go before the ending.
    const std::string stem = name.substr(0, name.size() - 3);
    std::string chosen = name;
    // Tries "x.md", then "x-2.md", "x-3.md" and so on while the name is taken. Claiming a name and
    // testing it are one step in take_name; a separate check beforehand would let two shares
    // choose the same one.
    for (int n = 2;; ++n) {
        const int code = take_name(dir->get(), *temporary, chosen, text);
        if (code == 0) break;
        if (code != EEXIST) {
            ::unlinkat(dir->get(), temporary->c_str(), 0);
            return base::fail(base::Error(fmt::format("writing {}", chosen)).with_cause(system_error(code)));
        }
        chosen = fmt::format("{}-{}.md", stem, n);
    }
    // Syncing the folder makes the new name itself last through a crash. The file is already in
    // place by now, so a failure here is ignored.
    if (auto synced = platform::open_folder_at(dir->get(), ".", platform::FolderUse::Listing))
        (void)::fsync(synced->get());
    return fmt::format("{}/{}", explanations_dir, chosen);
}

namespace {

// The folder of shared explanations, when it is a real folder of the
// repository: a cloned repository could make either part a link to
// anywhere on this computer.
std::optional<std::filesystem::path> explanations_folder_of(const std::filesystem::path& root) {
    const std::filesystem::path folder = root / std::string(explanations_dir);
    // Both levels are checked, since a link at the upper one would lead elsewhere even when the
    // lower one is a real folder. A missing level gives none, which readers treat as no
    // explanations.
    for (const std::filesystem::path& part : {root / ".quillmarch", folder}) {
        const auto facts = platform::path_facts(part, platform::Links::Refused);
        if (!facts || !S_ISDIR(facts->st_mode)) return std::nullopt;
    }
    if (!platform::really_holds(root, folder)) return std::nullopt;
    return folder;
}

}  // namespace

std::vector<SharedExplanation> read_shared_explanations(const std::filesystem::path& root) {
    std::vector<SharedExplanation> out;
    const auto folder = explanations_folder_of(root);
    if (!folder) return out;
    const auto files = platform::FolderFiles::open(*folder, most_entries);
    if (!files) return out;
    // These point at strings held by the opened folder, which therefore has to outlive the reading
    // threads.
    std::vector<const std::string*> names;
    for (const std::string& name : files->names()) {
        const std::size_t dot = name.rfind('.');
        // A leading dot does not start an ending, so a file called just ".md" is left out, as are
        // the temporary files of a share in progress.
        if (dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == "md")
            names.push_back(&name);
    }
    // A file that cannot be read within the limit, is not valid UTF-8 or has no marker block is
    // skipped without an error, so one bad file does not hide the others. It runs on several
    // threads at once, each with its own buffer and output list.
    const auto read_some = [&](std::span<const std::string* const> some, std::vector<SharedExplanation>& into) {
        std::string bytes;
        for (const std::string* name : some) {
            if (!files->read(*name, largest_file, bytes) || !base::is_valid_utf8(bytes)) continue;
            auto parsed = parse_explanation_file(bytes);
            if (!parsed) continue;
            into.push_back({fmt::format("{}/{}", explanations_dir, base::lossy_utf8(*name)), std::move(*parsed)});
        }
    };
    // Opening and reading the files is most of the time: a folder of many
    // is read a share on each of a few threads.
    const std::size_t threads = std::clamp<std::size_t>(names.size() / files_per_thread, 1, most_reading_threads);
    std::vector<std::vector<SharedExplanation>> parts(threads);
    const auto share = [&](std::size_t t) {
        // Neighbouring shares meet exactly, because one share's end is computed just as the next
        // one's start. With 301 names and three threads they are 0 to 100, 100 to 200 and 200 to
        // 301, so rounding loses no name.
        const std::size_t from = names.size() * t / threads;
        return std::span<const std::string* const>(names).subspan(from, names.size() * (t + 1) / threads - from);
    };
    {
        // The list of threads ends with this block, and a jthread joins when destroyed, so the
        // parts are complete before they are merged below. Each thread writes only its own element
        // of a list that is not resized, so no lock is needed.
        std::vector<std::jthread> readers;
        for (std::size_t t = 1; t < threads; ++t)
            readers.emplace_back([&, t] {
                base::set_current_thread_name("explanations");
                read_some(share(t), parts[t]);
            });
        read_some(share(0), parts[0]);
    }
    for (std::vector<SharedExplanation>& part : parts)
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    // Sorting by path makes the result independent of the order in which the folder lists its
    // files.
    std::sort(out.begin(), out.end(),
              [](const SharedExplanation& a, const SharedExplanation& b) { return a.path < b.path; });
    return out;
}

std::vector<ExplanationEntry> explanations_for_changes(const store::StoreHandle& store,
                                                       const std::filesystem::path& root,
                                                       const std::vector<ExplainedFile>& changes,
                                                       const std::optional<std::string>& selected) {
    // Changes to explanation files themselves are dropped, since they are not what an explanation
    // is about. When nothing else changed, neither the folder nor the store is read.
    std::vector<ExplainedFile> remaining;
    for (const ExplainedFile& change : changes)
        if (!in_explanations(change.path)) remaining.push_back(change);
    if (remaining.empty()) return {};
    auto covers_any = [&remaining](const ExplanationEntry& entry) {
        return std::any_of(remaining.begin(), remaining.end(), [&](const ExplainedFile& f) { return entry.covers(f); });
    };
    std::vector<ExplanationEntry> entries;
    for (const SharedExplanation& shared : read_shared_explanations(root)) {
        ExplanationEntry entry = ExplanationEntry::from_shared(shared);
        if (covers_any(entry)) entries.push_back(std::move(entry));
    }
    std::vector<std::string> blobs;
    for (const ExplainedFile& change : remaining) blobs.push_back(change.blob);
    // The store is asked by blob alone, and the same content may lie under another path, so each
    // row is checked again for the full pair. A failed query leaves the shared explanations as the
    // whole answer.
    if (auto stored = store::explanations_with_blobs(store, blobs)) {
        for (const store::StoredExplanation& row : *stored) {
            ExplanationEntry entry = ExplanationEntry::from_stored(row);
            if (!covers_any(entry)) continue;
            // A stored explanation listing exactly the files of a shared one is dropped in its
            // favour. This relies on the shared entries having been added first.
            const bool same = std::any_of(entries.begin(), entries.end(),
                                          [&](const ExplanationEntry& e) { return e.has_same_files(entry.files); });
            if (!same) entries.push_back(std::move(entry));
        }
    }
    // Stays empty when the selected path is not among the remaining changes; the first sort rule
    // then has no effect.
    std::optional<ExplainedFile> chosen;
    if (selected) {
        auto it = std::find_if(remaining.begin(), remaining.end(),
                               [&](const ExplainedFile& f) { return f.path == *selected; });
        if (it != remaining.end()) chosen = *it;
    }
    auto covered = [&remaining](const ExplanationEntry& e) {
        return std::count_if(remaining.begin(), remaining.end(), [&](const ExplainedFile& f) { return e.covers(f); });
    };
    // Entries covering the selected file come first, then those covering more of the changes, then
    // the newer. One covering three changes written at 100 thus precedes one covering two written
    // at 200. Equal entries keep their order, shared before stored.
    std::stable_sort(entries.begin(), entries.end(), [&](const ExplanationEntry& a, const ExplanationEntry& b) {
        const bool a_selected = chosen && a.covers(*chosen);
        const bool b_selected = chosen && b.covers(*chosen);
        if (a_selected != b_selected) return a_selected;
        const auto a_count = covered(a);
        const auto b_count = covered(b);
        if (a_count != b_count) return a_count > b_count;
        return a.written > b.written;
    });
    return entries;
}

base::Result<std::vector<ExplanationEntry>> explanations_of_commit(const store::StoreHandle& store,
                                                                   const std::filesystem::path& root,
                                                                   std::string_view commit,
                                                                   const std::optional<std::string>& selected) {
    // A commit whose blobs cannot be listed is an error, unlike a failed store query, which later
    // only shortens the answer.
    const auto blobs = QM_TRY(git::commit_blobs(root, commit));
    std::vector<ExplainedFile> changes;
    for (const auto& [path, blob] : blobs) changes.push_back({path, blob});
    return explanations_for_changes(store, root, changes, selected);
}

// Matches by path whatever the blob, so explanations of earlier content are found too. Stored
// copies of shared ones are dropped as for changes, and the newest comes first, which
// newest_explanation_of_paths relies on.
std::vector<ExplanationEntry> explanations_of_file(const store::StoreHandle& store, const std::filesystem::path& root,
                                                   std::string_view path) {
    std::vector<ExplanationEntry> entries;
    for (const SharedExplanation& shared : read_shared_explanations(root)) {
        const bool names = std::any_of(shared.file.files.begin(), shared.file.files.end(),
                                       [&](const ExplainedFile& f) { return f.path == path; });
        if (names) entries.push_back(ExplanationEntry::from_shared(shared));
    }
    if (auto stored = store::explanations_of_file(store, std::string(path))) {
        for (const store::StoredExplanation& row : *stored) {
            ExplanationEntry entry = ExplanationEntry::from_stored(row);
            const bool same = std::any_of(entries.begin(), entries.end(),
                                          [&](const ExplanationEntry& e) { return e.has_same_files(entry.files); });
            if (!same) entries.push_back(std::move(entry));
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ExplanationEntry& a, const ExplanationEntry& b) { return a.written > b.written; });
    return entries;
}

std::optional<ExplanationEntry> newest_explanation_of_paths(const store::StoreHandle& store,
                                                            const std::filesystem::path& root,
                                                            const std::vector<ExplainedFile>& files) {
    std::optional<ExplanationEntry> newest;
    std::size_t looked = 0;
    for (const ExplainedFile& file : files) {
        // Skipped paths do not count towards the limit. Each path that does costs a read of the
        // folder and a store query, so the search ends after 60.
        if (in_explanations(file.path)) continue;
        if (looked++ == most_paths) break;
        auto entries = explanations_of_file(store, root, file.path);
        if (entries.empty()) continue;
        // The front entry is the newest for its path. On equal times the later path in the list
        // wins.
        if (!newest || entries.front().written >= newest->written) newest = std::move(entries.front());
    }
    return newest;
}

std::vector<std::string> stale_files(const std::filesystem::path& root, const ExplanationEntry& entry) {
    std::vector<std::string> stale;
    for (const ExplainedFile& file : entry.files) {
        // A file with a current blob is stale when that blob differs from the recorded one. A file
        // without one is stale unless the explanation already recorded it as deleted.
        const auto current = git::head_blob(root, file.path);
        // A deleted file's id is git's zeros, as long as the repository's ids.
        if (current ? *current != file.blob : !git::is_null_object_id(file.blob)) stale.push_back(file.path);
    }
    return stale;
}

// Looks for explanations of what the stale files contain now. Files that are gone have no current
// blob and are left out; if none remain, there is no answer. The first fitting candidate is taken
// in the order of explanations_for_changes, so one covering more of the files is preferred to a
// later one covering fewer.
std::optional<ExplanationEntry> newer_explanation(const store::StoreHandle& store, const std::filesystem::path& root,
                                                  const ExplanationEntry& entry) {
    std::vector<ExplainedFile> changes;
    for (const std::string& path : stale_files(root, entry))
        if (auto blob = git::head_blob(root, path)) changes.push_back({path, *blob});
    for (ExplanationEntry& candidate : explanations_for_changes(store, root, changes, std::nullopt))
        if (candidate.source != entry.source && candidate.written >= entry.written) return std::move(candidate);
    return std::nullopt;
}

namespace {

// The run of backticks and tildes a fence opens with, when the line opens one.
std::string_view fence_marker(std::string_view line) {
    const std::string_view text = base::trim_unicode_space_start(line);
    if (!text.starts_with("```") && !text.starts_with("~~~")) return {};
    const std::size_t end = text.find_first_not_of("`~");
    return text.substr(0, end);
}

// Copies one line to the output and wraps fitting code spans in links. For "see `src/a.cpp:12`
// now" the pair is found at 4 and 17, the text before it is copied, the span is linked if that
// file exists, and the search goes on at 18.
void link_spans(const std::filesystem::path& top, std::string_view line, std::string& out) {
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t open = line.find('`', at);
        const std::size_t close = open == std::string_view::npos ? open : line.find('`', open + 1);
        // A backtick without a partner opens no span; the rest of the line is then copied as it
        // stands after the loop.
        if (close == std::string_view::npos) break;
        out.append(line.substr(at, open - at));
        const std::string_view span = line.substr(open + 1, close - open - 1);
        const bool already_linked = open > 0 && line[open - 1] == '[' && line.substr(close + 1).starts_with("](");
        std::optional<CodeRef> ref = already_linked ? std::nullopt : parse_code_ref(span);
        const auto regular = [&] {
            const auto facts = platform::path_facts(top / ref->path);
            return facts && S_ISREG(facts->st_mode);
        };
        // The order matters: the last check reads the parsed reference, so there has to be one,
        // and the path has to pass as a repository path before the disk is asked about it.
        if (ref && is_repo_path(ref->path) && regular()) {
            out += "[`";
            out.append(span);
            out += "`](";
            out += file_link(ref->path, ref->first_line);
            out += ')';
        } else {
            out.append(line.substr(open, close - open + 1));
        }
        at = close + 1;
    }
    out.append(line.substr(std::min(at, line.size())));
}

}  // namespace

std::string link_code_references(const std::filesystem::path& top, std::string_view text) {
    std::string out;
    out.reserve(text.size() + 256);
    // Holds the marker of the fence being passed through, and is empty outside one. It persists
    // across lines, since a fence covers many.
    std::string_view fence;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(at, next - at);
        at = next;
        if (!fence.empty()) {
            // The closing line has to equal the opening marker apart from space around it, so
            // three backticks inside a fence of four do not end it.
            if (base::trim_unicode_space(line) == fence) fence = {};
            out.append(line);
            continue;
        }
        if (const std::string_view marker = fence_marker(line); !marker.empty()) {
            fence = marker;
            out.append(line);
            continue;
        }
        link_spans(top, line, out);
    }
    return out;
}

}  // namespace review
