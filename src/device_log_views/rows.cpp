/*
 * Plain functions behind a log row and the toolbar: they find byte ranges to mark, choose label
 * texts and compute a width, and keep nothing between calls. source_link shifts its range by
 * message_start into the row text, while word_ranges counts from the start of the piece it was
 * given, so the caller has to add that piece's own offset. source_link and first_word split text
 * at the same Unicode blanks.
 */
#include "device_log_views/rows.h"

#include <algorithm>

#include <QString>

#include "devices/logcat_line.h"

namespace device_log_views {

namespace logcat = devices::logcat;

namespace {

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
    return std::ranges::any_of(endings, [&](std::string_view e) { return text.ends_with(e); });
}

// The pieces of a text between runs of Unicode white space.
std::vector<std::string> blank_separated(std::string_view text) {
    std::vector<std::string> pieces;
    const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString current;
    // Goes by UTF-16 units. Neither half of a surrogate pair counts as a space, so both land in
    // one piece and convert back to UTF-8 whole.
    for (const QChar c : whole) {
        if (c.isSpace()) {
            if (!current.isEmpty()) pieces.push_back(current.toStdString());
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) pieces.push_back(current.toStdString());
    return pieces;
}

}  // namespace

std::optional<SourceLink> source_link(std::string_view message, std::size_t message_start) {
    const auto close = message.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    const auto open = message.substr(0, close).rfind('(');
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view inner = message.substr(open + 1, close - open - 1);
    const auto colon = inner.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto line = logcat::parse_id(inner.substr(colon + 1));
    if (!line) return std::nullopt;
    const std::string_view file = inner.substr(0, colon);
    if (file.size() < 3 || !ends_with_any(file, {".kt", ".java", ".kts"})) return std::nullopt;
    if (file.find(' ') != std::string_view::npos || file.find('/') != std::string_view::npos) return std::nullopt;

    SourceLink link{.range = {message_start + open + 1, message_start + close},
                    .file = std::string(file),
                    .line = *line,
                    .qualifier = std::nullopt};
    const auto before = blank_separated(message.substr(0, open));
    if (!before.empty()) {
        const std::string& last = before.back();
        // Cuts the method name off. A word without a dot, or with its only dot in front, leaves
        // the qualifier unset rather than empty.
        if (const auto dot = last.rfind('.'); dot != std::string::npos && dot > 0) {
            link.qualifier = last.substr(0, dot);
        }
    }
    return link;
}

// Only the piece is lowered, so the words must come in lower case already; one with a capital
// letter never matches.
std::vector<ByteRange> word_ranges(std::string_view piece, const std::vector<std::string>& words) {
    if (words.empty()) return {};
    if (std::ranges::any_of(piece, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return {};
    std::string lowered(piece);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::vector<ByteRange> found;
    for (const std::string& word : words) {
        if (word.empty()) continue;
        // Goes on behind each hit, so "aa" is found once in "aaa".
        for (auto at = lowered.find(word); at != std::string::npos; at = lowered.find(word, at + word.size())) {
            found.push_back({at, at + word.size()});
        }
    }
    // Hits come word by word, and the merge below looks only at the last range, so they must be in
    // order of start. In "xabcd" the words "abc" and "cd" give 1 to 4 and 3 to 5, merged into 1 to
    // 5.
    std::ranges::stable_sort(found, {}, &ByteRange::start);
    std::vector<ByteRange> merged;
    for (const ByteRange& range : found) {
        if (!merged.empty() && range.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, range.end);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

// The end column is exclusive. With a selection from row 5 column 3 to row 7 column 4 and texts of
// 10 bytes, row 5 gives 3 to 10, row 6 is whole and row 7 gives 0 to 4.
std::optional<SelectedPart> selected_part(const std::optional<logcat::LogSelection>& selection, std::uint64_t row,
                                          std::size_t text_length) {
    if (!selection || selection->empty()) return std::nullopt;
    const auto start = selection->start();
    const auto end = selection->end();
    if (row < start.row || row > end.row) return std::nullopt;
    const std::size_t from = row == start.row ? std::min<std::uint64_t>(start.column, text_length) : 0;
    const std::size_t to = row == end.row && end.column < text_length ? end.column : text_length;
    const bool inside = row > start.row && row < end.row;
    // An empty row strictly between the ends still counts as selected, and as whole; on the first
    // or last row an empty range means no mark.
    if (from >= to && !inside) return std::nullopt;
    const ByteRange range{from, std::max(from, to)};
    return SelectedPart{.range = range, .whole = range.start == 0 && range.end == text_length};
}

std::string level_label(const logcat::LogFilter& filter) {
    return std::string(logcat::level_name(filter.level.value_or(logcat::LogLevel::Verbose)));
}

std::string app_label(const logcat::LogFilter& filter) {
    if (filter.packages.empty()) return "All apps";
    const std::string& first = filter.packages.front();
    if (first == "mine") return "This project";
    const auto dot = first.rfind('.');
    return dot == std::string::npos ? first : first.substr(dot + 1);
}

std::string empty_text(bool has_reader, const logcat::LogFilter& filter, const std::vector<std::string>& own_packages) {
    if (!has_reader) return "Logcat starts when a device is chosen.";
    if (own_packages.empty() && std::ranges::find(filter.packages, "mine") != filter.packages.end()) {
        return "No app of this project is known yet. Run it once, or pick an app.";
    }
    return "No lines match.";
}

// With rem 16, advance 8 and a widest message of 100 this is 286 + 8 * 102 = 1102 px. The cap
// applies before the two spare characters are added.
float sideways_width(std::uint64_t widest_message, float advance, float rem) {
    constexpr std::uint64_t cap = 4000;
    return 17.875f * rem + advance * static_cast<float>(std::min(widest_message, cap) + 2);
}

// A colon is refused, so "a.b:remote" is not plain; neither is an empty name.
bool plain_process_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    });
}

std::string first_word(std::string_view text) {
    auto pieces = blank_separated(text);
    return pieces.empty() ? std::string() : std::move(pieces.front());
}

}  // namespace device_log_views
