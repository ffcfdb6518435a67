/*
 * Fills a ToolOutput from what an agent reports about a tool call. Content enters through
 * apply_tool_content, which joins its texts, cuts them by the entry's kind and passes the content
 * on to save_tool_images for picture files and diffs. Metadata enters through apply_tool_meta,
 * which feeds append_terminal_output and sets the exit code. Both paths write `output`; on an
 * append it is rebuilt from `terminal_text` and `dropped_lines`, so those two must change
 * together. Terminal text is stripped of escape codes before its lines are counted and cut.
 */
#include "agent/cli_sessions/tool_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "base/base64.h"
#include "base/utf8.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "platform/replace_file.h"
#include "store/paths.h"

namespace agent {
namespace {

// Lines as a transcript counts them: a carriage return right before a line
// feed belongs to the break, and nothing after a final line feed is a line.
std::vector<std::string_view> shown_lines(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\r\n\nb\n" gives "a", "" and "b"; an
    // empty text gives no lines.
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t feed = text.find('\n', at);
        if (feed == std::string_view::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        std::string_view line = text.substr(at, feed - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        at = feed + 1;
    }
    return lines;
}

// For the end of a kept beginning: moving back can only shorten what is kept, so a byte limit
// still holds.
std::size_t back_to_boundary(std::string_view text, std::size_t at) {
    while (at > 0 && base::is_utf8_continuation(text, at)) --at;
    return at;
}

// For the start of a kept end: moving forward likewise only shortens it. The result may be
// text.size(), which leaves an empty rest.
std::size_t forward_to_boundary(std::string_view text, std::size_t at) {
    while (at < text.size() && base::is_utf8_continuation(text, at)) ++at;
    return at;
}

// One character, however ill-formed, so that a sequence never swallows half of one.
std::size_t char_length(std::string_view text, std::size_t at) {
    // A length of 0 becomes 1, so the loop in strip_terminal_codes moves on at every byte.
    const std::size_t length = base::utf8_sequence_length(text, at);
    return length == 0 ? 1 : length;
}

// Texts and links in content order, one line feed between them; diffs, pictures and other payloads
// add nothing, so a content made only of those gives an empty string.
std::string joined_content(const std::vector<acp::ToolCallContent>& content) {
    std::string joined;
    for (const acp::ToolCallContent& item : content) {
        const auto* wrapped = std::get_if<acp::Content>(&item.payload);
        if (!wrapped) continue;
        std::string piece;
        if (const auto* text = std::get_if<acp::TextContent>(&wrapped->content.payload))
            piece = text->text;
        else if (const auto* link = std::get_if<acp::ResourceLink>(&wrapped->content.payload))
            piece = fmt::format("[{}]({})", link->name, link->uri);
        else
            continue;
        if (!joined.empty()) joined += '\n';
        joined += piece;
    }
    return joined;
}

// A terminal's data member when `value` is an object whose "data" is text.
const std::string* terminal_data(const base::Json& meta, std::string_view key) {
    const auto found = meta.find(key);
    if (found == meta.end() || !found->is_object()) return nullptr;
    const auto data = found->find("data");
    if (data == found->end() || !data->is_string()) return nullptr;
    // Points into `meta`, so it is good only while that object lives unchanged.
    return data->get_ptr<const std::string*>();
}

// `mime` is matched against the type the agent declares, `extension` names the file, and `kind` is
// what sniff_image_mime must return for the decoded bytes. That is why "image/jpg" has the kind
// "image/jpeg".
struct PictureType {
    std::string_view mime;
    std::string_view extension;
    std::string_view kind;
};
constexpr PictureType picture_types[] = {
    {"image/png", "png", "image/png"}, {"image/jpeg", "jpg", "image/jpeg"},  {"image/jpg", "jpg", "image/jpeg"},
    {"image/gif", "gif", "image/gif"}, {"image/webp", "webp", "image/webp"},
};

constexpr std::size_t short_kind_lines = 60;
constexpr std::size_t short_kind_bytes = 8000;
constexpr std::size_t long_kind_bytes = 64000;
constexpr std::size_t tail_lines = 200;
constexpr std::size_t head_lines = 20;
// The head's share comes out of this budget: up to 8000 of the 32000 bytes, so the tail keeps at
// least 24000.
constexpr std::size_t tail_budget = 32000;
constexpr std::size_t head_budget = 8000;

}  // namespace

std::filesystem::path tool_captures_folder() { return store::data_dir() / "captures"; }

void apply_tool_content(ToolOutput& entry, const std::vector<acp::ToolCallContent>& content,
                        const std::filesystem::path& captures) {
    // Three cases follow: text replaces the output, an empty content with terminal text present
    // changes nothing, and an empty content without terminal text empties the output.
    const std::string joined = joined_content(content);
    // Terminal output outranks a content that says nothing.
    if (!joined.empty() || entry.terminal_text.empty()) {
        if (entry.kind == "execute") {
            // The content takes the place of the raw terminal text, so the count of dropped lines
            // restarts too. A later append then builds the output from its own data alone.
            entry.terminal_text.clear();
            entry.dropped_lines = 0;
            entry.output = tail_terminal_text(strip_terminal_codes(joined), 0);
        } else if (entry.kind == "think" || entry.kind == "other") {
            entry.output = cut_tool_text(joined, std::nullopt, long_kind_bytes);
        } else {
            entry.output = cut_tool_text(joined, short_kind_lines, short_kind_bytes);
        }
    }
    save_tool_images(entry, content, captures);
}

void apply_tool_meta(ToolOutput& entry, const acp::Meta& meta) {
    if (!meta || !meta->is_object()) return;
    // Both members are appended, the delta first; neither replaces what came before.
    if (const std::string* data = terminal_data(*meta, "terminal_output_delta")) append_terminal_output(entry, *data);
    if (const std::string* data = terminal_data(*meta, "terminal_output")) append_terminal_output(entry, *data);
    const auto exit = meta->find("terminal_exit");
    if (exit == meta->end() || !exit->is_object()) return;
    const auto code = exit->find("exit_code");
    if (code == exit->end()) return;
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    // Unsigned values are read as such first, so that a huge one can't turn negative in a signed
    // read.
    if (code->is_number_unsigned()) {
        const auto value = code->get<std::uint64_t>();
        // An unsigned value of 2^63 or more is no integer a program exits with.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return;
        // An integer outside 32 bits clears the code: 4294967295 leaves it empty. A member that is
        // missing or no integer leaves an earlier code as it was.
        entry.exit_code =
            value <= static_cast<std::uint64_t>(high) ? std::optional(static_cast<std::int32_t>(value)) : std::nullopt;
    } else if (code->is_number_integer()) {
        const auto value = code->get<std::int64_t>();
        entry.exit_code =
            value >= low && value <= high ? std::optional(static_cast<std::int32_t>(value)) : std::nullopt;
    }
}

void append_terminal_output(ToolOutput& entry, std::string_view data) {
    if (data.empty()) return;
    std::string& text = entry.terminal_text;
    text += data;
    if (text.size() > terminal_keep_limit) {
        // Cut to about the last 64000 bytes at once, from a line start, so
        // that trimming is rare rather than on every append.
        std::size_t cut = forward_to_boundary(text, text.size() - terminal_keep_after_cut);
        // Moves on to the next line start. With no line feed after the cut, the text begins in the
        // middle of a line, and that line isn't counted as dropped.
        if (const std::size_t feed = text.find('\n', cut); feed != std::string::npos) cut = feed + 1;
        // Must run before the erase, since it counts the line feeds of the part about to go.
        entry.dropped_lines += static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + cut, '\n'));
        text.erase(0, cut);
    }
    // Stripping starts over from the raw text each time, so an escape sequence split between two
    // appends is whole again when it is read.
    entry.output = tail_terminal_text(strip_terminal_codes(text), entry.dropped_lines);
}

void save_tool_images(ToolOutput& entry, const std::vector<acp::ToolCallContent>& content,
                      const std::filesystem::path& captures) {
    const std::string id = safe_tool_id(entry.id);
    std::vector<std::string> taken;
    std::size_t number = 0;
    for (const acp::ToolCallContent& item : content) {
        // The limit counts the pictures met, not those saved, and ends only this loop; the diffs
        // below are still gathered from the whole content.
        if (number == saved_pictures_per_call) break;
        const auto* wrapped = std::get_if<acp::Content>(&item.payload);
        if (!wrapped) continue;
        const auto* image = std::get_if<acp::ImageContent>(&wrapped->content.payload);
        if (!image) continue;
        // Taken before any check can skip the picture, so its number depends only on its place
        // among the pictures. A PNG, an SVG and a JPEG give files ending in "-0.png" and "-2.jpg",
        // the same on every pass.
        const std::size_t this_number = number++;
        const auto type = std::find_if(std::begin(picture_types), std::end(picture_types),
                                       [&](const PictureType& t) { return t.mime == image->mime_type; });
        if (type == std::end(picture_types)) continue;
        const std::filesystem::path path = captures / fmt::format("tool-{}-{}.{}", id, this_number, type->extension);
        // A regular file under this name is taken as it is, without decoding the data again.
        if (auto facts = platform::path_facts(path, platform::Links::Refused); facts && S_ISREG(facts->st_mode)) {
            taken.push_back(path.string());
            continue;
        }
        const base::Result<std::string> bytes = base::base64_decode(image->data, base::Base64Reading::Lenient);
        // The decoded bytes must show the type that was declared, or the file would carry the
        // wrong extension.
        if (!bytes || sniff_image_mime(*bytes) != type->kind) continue;
        if (!platform::make_folders(captures)) continue;
        if (!platform::replace_file(platform::Unconfined{path}, *bytes)) continue;
        taken.push_back(path.string());
    }
    // When no picture could be taken, the earlier list stays. The diffs have no such rule: they
    // are rebuilt on each call and end up empty if the content has none.
    if (!taken.empty()) entry.images = std::move(taken);

    entry.diffs.clear();
    for (const acp::ToolCallContent& item : content)
        if (const auto* diff = std::get_if<acp::Diff>(&item.payload))
            entry.diffs.push_back(make_file_diff(diff->path, diff->old_text.value_or(std::string()), diff->new_text));
}

std::string strip_terminal_codes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\x1B') {
            const std::size_t length = char_length(text, i);
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        ++i;
        if (i >= text.size()) break;
        const char kind = text[i];
        if (kind == '[') {
            // Parameters run up to a final byte from '@' to '~'. With no final byte the rest of
            // the text is dropped.
            ++i;
            while (i < text.size() && !(text[i] >= '\x40' && text[i] <= '\x7E')) ++i;
            if (i < text.size()) ++i;
        } else if (kind == ']') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '\x07') {
                    ++i;
                    break;
                }
                if (text[i] == '\x1B') {
                    // ESC "\" ends the command; ESC before anything else ends it
                    // too, and what follows is read afresh.
                    if (i + 1 < text.size() && text[i + 1] == '\\')
                        i += 2;
                    else
                        ++i;
                    break;
                }
                ++i;
            }
        } else if (kind == '(' || kind == ')' || kind == '#') {
            // These take one more character, as in ESC "(" "B", which must go too or the "B" would
            // show up as text.
            ++i;
            if (i < text.size()) i += char_length(text, i);
        } else {
            i += char_length(text, i);
        }
    }
    if (out.find('\r') == std::string::npos) return out;

    std::string resolved;
    resolved.reserve(out.size());
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t feed = out.find('\n', at);
        const bool has_feed = feed != std::string::npos;
        std::string_view line = std::string_view(out).substr(at, (has_feed ? feed : out.size()) - at);
        // The return before the line feed goes first; otherwise "10%\r50%\r\n" would resolve to an
        // empty line instead of "50%".
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (const std::size_t last = line.rfind('\r'); last != std::string_view::npos) line.remove_prefix(last + 1);
        resolved.append(line);
        if (has_feed) resolved += '\n';
        at = has_feed ? feed + 1 : out.size();
    }
    return resolved;
}

std::string tail_terminal_text(std::string_view text, std::uint64_t dropped) {
    const std::vector<std::string_view> lines = shown_lines(text);
    const std::size_t count = lines.size();
    if (dropped == 0 && text.size() <= tail_budget && count <= tail_lines + head_lines) return std::string(text);

    // At most the last 200 lines are tail, and head candidates come only from the lines before
    // them, so the two can't overlap. After earlier drops there is no head, since the true first
    // lines are gone.
    std::size_t tail_first = count > tail_lines ? count - tail_lines : 0;
    const std::size_t candidates = dropped == 0 && count > tail_lines ? std::min(count - tail_lines, head_lines) : 0;
    std::size_t candidate_bytes = 0;
    for (std::size_t k = 0; k < candidates; ++k) candidate_bytes += lines[k].size() + 1;
    const std::size_t budget = tail_budget - std::min(head_budget, candidate_bytes);

    // Drops lines from the front of the tail until it fits, each counted with its line feed. The
    // last line stays even when it alone is over the budget.
    std::size_t tail_bytes = 0;
    for (std::size_t k = tail_first; k < count; ++k) tail_bytes += lines[k].size() + 1;
    while (count - tail_first >= 2 && tail_bytes > budget) tail_bytes -= lines[tail_first++].size() + 1;

    std::size_t head = 0;
    if (candidates > 0 && lines[0].size() + 1 <= head_budget) {
        std::size_t sum = 0;
        while (head < candidates && sum + lines[head].size() + 1 <= head_budget) sum += lines[head++].size() + 1;
    }

    // For 500 short lines with none dropped, 200 tail and 20 head lines leave 280. For 150 short
    // lines after 1000 dropped ones, it is 1000.
    const std::uint64_t left_out = count + dropped - (count - tail_first) - head;
    std::string out;
    for (std::size_t k = 0; k < head; ++k) {
        out.append(lines[k]);
        out += '\n';
    }
    if (left_out > 0) out += fmt::format("… {} line{} left out …\n", left_out, left_out == 1 ? "" : "s");
    for (std::size_t k = tail_first; k < count; ++k) {
        if (k > tail_first) out += '\n';
        const std::string_view line = lines[k];
        // Only possible when the tail is down to a single line, which then keeps its last `budget`
        // bytes at most.
        if (line.size() > budget) {
            out += "…";
            out.append(line.substr(forward_to_boundary(line, line.size() - budget)));
        } else {
            out.append(line);
        }
    }
    if (text.ends_with('\n')) out += '\n';
    return out;
}

std::string cut_tool_text(std::string_view text, std::optional<std::size_t> max_lines, std::size_t max_bytes) {
    std::size_t line_end = text.size();
    if (max_lines) {
        // A limit of 0 counts as 1. The cut falls on the line feed that ends the last wanted line,
        // so that feed isn't kept.
        const std::size_t wanted = std::max<std::size_t>(*max_lines, 1);
        std::size_t seen = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n' && ++seen == wanted) {
                line_end = i;
                break;
            }
    }
    std::size_t cut = std::min(line_end, max_bytes);
    if (cut >= text.size()) return std::string(text);
    cut = back_to_boundary(text, cut);
    // After a line cut the rest begins with that line feed, and the empty line it yields isn't
    // counted: "a\nb\nc" at two lines gives "a\nb" and "1 more lines". After a byte cut within a
    // line, the remainder of that line counts as one.
    std::size_t cut_off = 0;
    for (std::string_view line : shown_lines(text.substr(cut)))
        if (!line.empty()) ++cut_off;
    // Only line breaks would go: nothing is worth a marker.
    if (cut_off == 0) return std::string(text);
    return fmt::format("{}\n… {} more lines", text.substr(0, cut), cut_off);
}

std::optional<std::string_view> sniff_image_mime(std::string_view bytes) {
    using namespace std::string_view_literals;
    // Tested before the length check because three bytes are enough here.
    if (bytes.starts_with("\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (bytes.size() < 4) return std::nullopt;
    if (bytes.starts_with("GIF8")) return "image/gif";
    if (bytes.starts_with("\x89PNG"sv)) return "image/png";
    // Bytes 4 to 7 hold the RIFF size, which varies, so they are passed over.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    return std::nullopt;
}

std::string safe_tool_id(std::string_view id) {
    std::string out;
    for (const char c : id) {
        // Counts kept characters, not those read. Slashes and dots are dropped, so "a/b.c" becomes
        // "abc" and the id can't add a folder or an extension to the file name.
        if (out.size() == 48) break;
        const bool safe =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (safe) out += c;
    }
    return out;
}

}  // namespace agent
