/*
 * Turns what a chat's composer holds into one outgoing message. Both entry points collect the same
 * three things, the names behind "@" words, the requested attachments and the results of the
 * looks, and pass them through merged_attachments and then assembled, so order and failures are
 * decided in one place. compose_prompt does each look inline and blocks, while compose_on_drives
 * spreads the looks over the drives and awaits them. The two steps move parts out of the
 * ComposeInput as they go, so anything needed from it later has to be copied or read before them.
 */
#include "agent/panel/composer.h"

#include "agent/panel/mentions.h"
#include "base/text.h"
#include "base/utf8.h"
#include "remote/drive_state.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace agent {

namespace {

// "src/ui/a.cpp" gives "a.cpp"; text without a slash comes back whole, and text ending in a slash
// gives an empty view.
std::string_view last_part(std::string_view s) {
    std::size_t slash = s.rfind('/');
    return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

// At most `limit` bytes, never ending inside a character.
std::string_view cut_bytes(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    // `end` moves only past whole characters. With a limit of 4 and "abc" followed by a two-byte
    // character, the step at byte 3 would reach 5, so the loop stops and three bytes are kept.
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = base::decode_utf8(s, i).length;
        if (i + length > limit) break;
        i += length;
        end = i;
    }
    return s.substr(0, end);
}

}  // namespace

std::string title_from_text(std::string_view text) {
    // Without a newline, find gives npos and substr takes the whole text.
    std::string_view line = text.substr(0, text.find('\n'));
    // Text with CRLF line ends leaves a carriage return at the end of the first line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_unicode_space(line);
    if (line.empty()) return "New chat";
    // Counted in characters, not bytes, so 48 accented letters still fit whole. A longer line ends
    // up as 49 characters, the ellipsis included.
    if (base::utf8_char_count(line) <= max_title_chars) return std::string(line);
    return std::string(base::first_chars(line, max_title_chars)) + "\u2026";
}

AttachmentSummary attachment_summary(const ComposerAttachment& attachment, const std::vector<LabelledFolder>& roots) {
    AttachmentSummary out;
    if (const auto* mention = std::get_if<MentionAttachment>(&attachment.attachment)) {
        out.label = std::string(last_part(mention->display_path));
        // A mention that does not resolve keeps its label and simply has no path; that is not an
        // error here.
        if (auto path = resolve_mention_path(roots, mention->display_path)) out.file = path_text(*path);
    } else if (const auto* file = std::get_if<FileAttachment>(&attachment.attachment)) {
        out.label = file->display_name;
        (attachment.image ? out.image : out.file) = path_text(file->path);
    } else {
        const auto& snippet = std::get<SnippetAttachment>(attachment.attachment);
        out.label = snippet.label;
        // The limit covers the kept content alone: the newline and the ellipsis come on top, four
        // bytes more. Only this saved copy is cut, since assembled makes the prompt's blocks from
        // the attachment itself.
        std::string_view kept = cut_bytes(snippet.content, max_summary_text_bytes);
        out.text = kept.size() < snippet.content.size() ? std::string(kept) + "\n\u2026" : snippet.content;
    }
    return out;
}

std::vector<ComposerAttachment> merge_attachments(std::vector<ComposerAttachment> composer,
                                                  const std::vector<ComposerAttachment>& further) {
    // Each candidate is compared with the list as it grows, so repeats within `further` are
    // dropped too: [A] with [B, B, A] gives [A, B]. The one already there wins and keeps its own
    // `image` and `on_sent`. Repeats that `composer` held from the start stay.
    for (const ComposerAttachment& candidate : further) {
        bool present = false;
        for (const ComposerAttachment& kept : composer)
            if (same_attachment(kept.attachment, candidate.attachment)) {
                present = true;
                break;
            }
        if (!present) composer.push_back(candidate);
    }
    return composer;
}

bool composing_looks(const ComposeInput& input) {
    // A lone "@" asks for nothing, hence the size check.
    for (std::string_view word : mention_words(input.text))
        if (word.size() > 1 && word.starts_with('@')) return true;
    const auto picture_read = [&](const ComposerAttachment& attachment) {
        return input.images_ok && std::holds_alternative<FileAttachment>(attachment.attachment);
    };
    if (std::ranges::any_of(input.attachments, picture_read)) return true;
    return std::ranges::any_of(input.requested, [&](const Requested& requested) {
        const auto* given = std::get_if<ComposerAttachment>(&requested);
        // Anything that is not a ready attachment counts as a look, even an empty function that
        // requested_looks would later skip.
        return !given || picture_read(*given);
    });
}

std::vector<std::filesystem::path> looked_folders(const ComposeInput& input) {
    std::vector<std::filesystem::path> out;
    for (const LabelledFolder& root : input.roots) out.push_back(root.path);
    // A file adds its parent folder whether or not it would go as a picture, and a folder shared
    // by several files is listed once for each of them.
    const auto add_file = [&](const ComposerAttachment& attachment) {
        if (const auto* file = std::get_if<FileAttachment>(&attachment.attachment))
            out.push_back(file->path.parent_path());
    };
    for (const ComposerAttachment& attachment : input.attachments) add_file(attachment);
    for (const Requested& requested : input.requested)
        if (const auto* given = std::get_if<ComposerAttachment>(&requested)) add_file(*given);
    return out;
}

namespace {

using Found = base::Result<std::optional<Attachment>>;
using Given = base::Result<std::vector<ComposerAttachment>>;

// The composer's attachments with what the words named and the sources
// gave (`given`, one for each source that looks), or why the message does
// not go: it never goes without what the user asked it to carry.
base::Result<std::vector<ComposerAttachment>> merged_attachments(ComposeInput& input,
                                                                 const std::vector<std::string_view>& names,
                                                                 std::vector<Found> found, std::vector<Given> given) {
    PathMentions mentions = gathered_mentions(names, std::move(found));
    // Unread mentions are reported before the failure of a source, and all of them in one
    // sentence, so the user can mend them together.
    if (!mentions.unread.empty())
        return base::fail(fmt::format("The message was not sent: {}.", fmt::join(mentions.unread, "; ")));
    std::vector<ComposerAttachment> further;
    for (Attachment& mention : mentions.attachments) further.push_back({std::move(mention), false});
    // `given` has entries only for the looks that were run, so `next` advances only on those. For
    // [attachment, empty look, look] it holds one result, and the third entry takes given[0].
    std::size_t next = 0;
    for (Requested& requested : input.requested) {
        if (auto* attachment = std::get_if<ComposerAttachment>(&requested)) {
            further.push_back(std::move(*attachment));
        } else if (std::get<RequestedLook>(requested)) {
            Given& looked = given.at(next++);
            if (!looked) return base::fail(fmt::format("The message was not sent. {}", looked.error().with_causes()));
            for (ComposerAttachment& attachment : *looked) further.push_back(std::move(attachment));
        }
    }
    // The order is the composer's own attachments, then the mentions, then the requested ones, and
    // on a repeat the earliest stays. From here on input.attachments is moved from, and so are the
    // attachments in input.requested.
    return merge_attachments(std::move(input.attachments), further);
}

std::vector<RequestedLook> requested_looks(const ComposeInput& input) {
    std::vector<RequestedLook> looks;
    // Calling an empty std::function throws, so empty looks are left out. merged_attachments skips
    // the same ones; both tests must stay alike or results are paired with the wrong source.
    for (const Requested& requested : input.requested)
        if (const auto* look = std::get_if<RequestedLook>(&requested); look && *look) looks.push_back(*look);
    return looks;
}

// The attachment's `image` flag is not asked: while images are accepted, every file attachment
// counts. This must agree with the test in composing_looks, which decides whether the message may
// be composed at once.
bool read_as_picture(const ComposeInput& input, const ComposerAttachment& attachment) {
    return input.images_ok && std::holds_alternative<FileAttachment>(attachment.attachment);
}

// The prompt of `merged`; an attachment's blocks are `read[i]` when read
// elsewhere, else made here (blocking for a picture).
OutgoingPrompt assembled(ComposeInput& input, const std::vector<ComposerAttachment>& merged,
                         std::vector<std::optional<std::vector<ContentBlock>>> read) {
    OutgoingPrompt out;
    out.title = std::move(input.title);
    // Summaries and blocks both follow the order of `merged`, but one attachment may give several
    // blocks, so their positions do not match.
    for (const ComposerAttachment& attachment : merged)
        out.summaries.push_back(attachment_summary(attachment, input.roots));
    // The artifact's text goes ahead of the typed text, and the attachments come after both.
    if (input.context_text) out.blocks.push_back(text_block(std::move(*input.context_text)));
    if (!input.text.empty()) out.blocks.push_back(text_block(input.text));
    // compose_prompt passes an empty list, which this widens to one unset entry per attachment, so
    // that read[i] exists for each.
    read.resize(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
        std::vector<ContentBlock> blocks =
            read[i] ? std::move(*read[i]) : attachment_blocks(merged[i].attachment, input.roots, input.images_ok);
        for (ContentBlock& block : blocks) out.blocks.push_back(std::move(block));
    }
    // Moved last, because the text block above is made from a copy of it.
    out.text = std::move(input.text);
    return out;
}

// Why the message did not go when a drive it reads did not answer. A
// path on a drive is named by that drive's sentence; one on this computer
// met a drive mounted below it, which only the door's own words name.
template <class T>
base::Error unanswered_message(const remote::ByDrive<T>& read) {
    // The first branch also takes the case where no reason was given, so `unanswered_why` is set
    // by the time it is read below.
    if (remote::drive_of(*read.unanswered) || !read.unanswered_why)
        return base::Error(
            fmt::format("{}, so the message was not sent.", remote::unanswered_at(*read.unanswered).sentence));
    return base::Error(fmt::format("The message was not sent. {}", read.unanswered_why->message()));
}

}  // namespace

base::Result<OutgoingPrompt> compose_prompt(ComposeInput input) {
    // The names are string views, so input.text must not be moved or changed until
    // merged_attachments has used them.
    const std::vector<std::string_view> names = mention_names(input.text);
    std::vector<Found> found;
    // A failed mention or look does not stop the others: its error is stored in its place and
    // judged in merged_attachments.
    for (std::string_view name : names) found.push_back(path_mention(name, input.roots));
    std::vector<Given> given;
    for (const RequestedLook& look : requested_looks(input)) given.push_back(look());
    std::vector<ComposerAttachment> merged =
        QM_TRY(merged_attachments(input, names, std::move(found), std::move(given)));
    return assembled(input, merged, {});
}

// What one look of a message found, with the blocks of each picture it
// read on the way, by the picture's file.
struct ComposeRead {
    // Which alternative is set depends on the kind of look: the optional for a name, the vector
    // for a source, and nothing for a picture the message already held.
    std::variant<std::monostate, std::optional<Attachment>, std::vector<ComposerAttachment>> found;
    std::vector<std::pair<std::filesystem::path, std::vector<ContentBlock>>> pictures;
};

runtime::Task<base::Result<OutgoingPrompt>> compose_on_drives(runtime::App& app, ComposeInput input,
                                                              std::shared_ptr<remote::DrivesAwaited> awaited) {
    std::vector<std::filesystem::path> folders;
    for (const LabelledFolder& root : input.roots) folders.push_back(root.path);
    // A source reads the chat's folders as a whole, where their looks belong.
    const std::filesystem::path sources_at = remote::lane_folder(folders);
    // Copied into strings because the looks capture them and run apart from this coroutine, which
    // goes on to move parts out of `input`.
    std::vector<std::string> names;
    for (std::string_view name : mention_names(input.text)) names.emplace_back(name);
    const std::vector<RequestedLook> looks = requested_looks(input);
    // Each drive is waited on once, by one deadline: the pictures the
    // message already holds are read in the same look as its words, and a
    // picture that a word or a source brings in the look that found it.
    std::vector<Attachment> held_pictures;
    for (const ComposerAttachment& attachment : input.attachments)
        if (read_as_picture(input, attachment)) held_pictures.push_back(attachment.attachment);
    for (const Requested& requested : input.requested)
        if (const auto* given = std::get_if<ComposerAttachment>(&requested); given && read_as_picture(input, *given))
            held_pictures.push_back(given->attachment);
    std::vector<std::filesystem::path> paths;
    // A name that resolves to no path still needs a place for its look, so it goes where the
    // sources' looks go.
    for (const std::string& name : names) paths.push_back(resolve_mention_path(input.roots, name).value_or(sources_at));
    // The position in `paths` says what a look is: names first, then sources, then held pictures.
    // With two names, one source and one picture, 0 and 1 are names, 2 is the source and 3 the
    // picture. The lambda and the loop over the answers both rely on this order.
    paths.insert(paths.end(), looks.size(), sources_at);
    for (const Attachment& picture : held_pictures) paths.push_back(std::get<FileAttachment>(picture).path);

    auto reading = remote::looks_by_drive(
        app, paths,
        [names, looks, held_pictures, roots = input.roots,
         images_ok = input.images_ok](std::size_t i) -> base::Result<ComposeRead> {
            ComposeRead read;
            const auto see = [&](const Attachment& attachment) {
                if (const auto* file = std::get_if<FileAttachment>(&attachment); file && images_ok)
                    read.pictures.emplace_back(file->path, attachment_blocks(attachment, roots, true));
            };
            if (i < names.size()) {
                std::optional<Attachment> found = QM_TRY(path_mention(names[i], roots));
                if (found) see(*found);
                read.found = std::move(found);
            } else if (i < names.size() + looks.size()) {
                std::vector<ComposerAttachment> given = QM_TRY(looks[i - names.size()]());
                for (const ComposerAttachment& attachment : given) see(attachment.attachment);
                read.found = std::move(given);
            } else {
                see(held_pictures[i - names.size() - looks.size()]);
            }
            return read;
        },
        awaited);
    remote::ByDrive<ComposeRead> read = co_await std::move(reading);
    // One unanswered drive stops the whole message, even when the other answers are complete, so
    // this comes before any answer is used.
    if (read.unanswered) co_return base::fail(unanswered_message(read));
    std::vector<Found> found;
    std::vector<Given> given;
    std::vector<std::pair<std::filesystem::path, std::vector<ContentBlock>>> seen;
    for (std::size_t i = 0; i < read.answers.size(); ++i) {
        base::Result<ComposeRead>& answer = read.answers[i];
        if (answer)
            for (auto& picture : answer->pictures) seen.push_back(std::move(picture));
        if (i < names.size())
            found.push_back(answer ? Found(std::get<1>(std::move(answer->found))) : Found(base::fail(answer.error())));
        else if (i < names.size() + looks.size())
            given.push_back(answer ? Given(std::get<2>(std::move(answer->found))) : Given(base::fail(answer.error())));
    }
    const std::vector<std::string_view> name_views(names.begin(), names.end());
    base::Result<std::vector<ComposerAttachment>> merged =
        merged_attachments(input, name_views, std::move(found), std::move(given));
    if (!merged) co_return base::fail(merged.error());

    // One entry per merged attachment. Those that are not read as pictures stay unset, and
    // assembled makes their blocks.
    std::vector<std::optional<std::vector<ContentBlock>>> blocks(merged->size());
    // A picture whose read is not among those (none is, as every picture
    // of the message comes from one of the looks above) is still read where
    // its file's looks belong, never here on the window's thread.
    std::vector<std::size_t> unseen;
    std::vector<std::filesystem::path> unseen_paths;
    std::vector<Attachment> unseen_files;
    for (std::size_t i = 0; i < merged->size(); ++i) {
        if (!read_as_picture(input, (*merged)[i])) continue;
        const std::filesystem::path& path = std::get<FileAttachment>((*merged)[i].attachment).path;
        const auto picture =
            std::ranges::find(seen, path, &std::pair<std::filesystem::path, std::vector<ContentBlock>>::first);
        if (picture != seen.end()) {
            // Copied, not moved, so that a second attachment with the same path still finds its
            // blocks.
            blocks[i] = picture->second;
            continue;
        }
        unseen.push_back(i);
        unseen_paths.push_back(path);
        unseen_files.push_back((*merged)[i].attachment);
    }
    if (!unseen.empty()) {
        auto seeing = remote::looks_by_drive(
            app, unseen_paths,
            [unseen_files, roots = input.roots](std::size_t k) -> base::Result<std::vector<ContentBlock>> {
                return attachment_blocks(unseen_files[k], roots, true);
            },
            awaited);
        remote::ByDrive<std::vector<ContentBlock>> late = co_await std::move(seeing);
        if (late.unanswered) co_return base::fail(unanswered_message(late));
        // `unseen` leads each answer back to its attachment: with unseen {2, 5}, answer 1 fills
        // blocks[5].
        for (std::size_t k = 0; k < unseen.size(); ++k)
            if (late.answers[k]) blocks[unseen[k]] = std::move(*late.answers[k]);
    }
    co_return assembled(input, *merged, std::move(blocks));
}

}  // namespace agent
