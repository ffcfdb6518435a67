/*
 * Turns one chat entry into JSON text and back, and compares two entries by what would be saved.
 * Writing puts the tag first and lets a visitor add the members of whichever alternative the entry
 * holds. Reading first tries a strict single-pass scanner for the writer's own compact layout;
 * what it declines goes to a reader that parses a whole document, takes the object and the array
 * form, and words the errors. The name tables tie the sides together by position, so a table, the
 * writer, both readers and the comparison have to change together.
 */
#include "agent/records/stored_entry.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "agent/connection/record_reading.h"
#include "base/json.h"
#include "base/utf8.h"

namespace agent {

namespace {

using base::Json;
using base::Result;
using namespace record_reading;

// The order is that of the alternatives in `StoredEntry::value`: `tag()` indexes this table with
// `value.index()`, and `read_variant` switches on the position `read_tag` finds, so "tool" at 4
// leads to case 4. A name put in the middle would shift the ones after it.
constexpr std::array<std::string_view, 8> entry_tags = {"user", "agent", "restored", "thought",
                                                        "tool", "plan",  "notice",   "review"};
// Both readers cast the position found here to `ToolKind`, so the order must be that of the enum:
// "execute" at 5 becomes the kind with the value 5.
constexpr std::array<std::string_view, 9> tool_kind_names = {"read",    "edit",  "delete", "move", "search",
                                                             "execute", "think", "fetch",  "other"};
// In the order of `ToolStatus`, used in both directions: readers cast the position to the enum,
// and `tool_status_name` indexes with it.
constexpr std::array<std::string_view, 4> tool_status_names = {"pending", "running", "done", "failed"};
// In the order of `PlanItemStatus`. A plan item itself keeps the name, not the enum value.
constexpr std::array<std::string_view, 3> plan_status_names = {"pending", "in_progress", "completed"};

// In this and the other key tables the position is the number by which the reading functions ask
// for a member: "file" is 3 in `read_attachment`. Reordering a table without its reader would mix
// up members.
constexpr std::array<std::string_view, 4> attachment_keys = {"label", "image", "text", "file"};

Result<AttachmentSummary> read_attachment(const Json& v) {
    Fields f = QM_TRY(Fields::of(v, attachment_keys, "an attachment"));
    AttachmentSummary a;
    a.label = QM_TRY(read_string(f, 0));
    a.image = QM_TRY(read_optional_string(f, 1));
    a.text = QM_TRY(read_optional_string(f, 2));
    a.file = QM_TRY(read_optional_string(f, 3));
    return a;
}

constexpr std::array<std::string_view, 5> diff_keys = {"path", "added", "removed", "lines", "hidden_lines"};

Result<FileDiff> read_diff(const Json& v) {
    Fields f = QM_TRY(Fields::of(v, diff_keys, "a file diff"));
    FileDiff d;
    d.path = QM_TRY(read_string(f, 0));
    // Two steps that can each fail: the inner QM_TRY yields the member, the outer one its number.
    // Either error ends the read of the whole entry.
    d.added = QM_TRY(read_u64(*QM_TRY(f.required(1)), "added"));
    d.removed = QM_TRY(read_u64(*QM_TRY(f.required(2)), "removed"));
    d.lines = QM_TRY(read_string_list(*QM_TRY(f.required(3)), "lines"));
    d.hidden_lines = QM_TRY(read_u64(*QM_TRY(f.required(4)), "hidden_lines"));
    return d;
}

constexpr std::array<std::string_view, 2> plan_item_keys = {"content", "status"};

// The status is checked against the table but stored as text, so an item that was read always
// passes the check the writer makes on it.
Result<PlanItem> read_plan_item(const Json& v) {
    Fields f = QM_TRY(Fields::of(v, plan_item_keys, "a plan item"));
    PlanItem item;
    item.content = QM_TRY(read_string(f, 0));
    auto status = QM_TRY(read_enum(*QM_TRY(f.required(1)), "status", plan_status_names));
    item.status = std::string(plan_status_names[status]);
    return item;
}

constexpr std::array<std::string_view, 1> run_keys = {"exit"};

// An "exit" that is absent or null gives an empty optional, which the entry cannot tell from a
// call without "run"; written again, such an entry has no "run" at all.
Result<std::optional<std::int32_t>> read_run(const Json& v) {
    Fields f = QM_TRY(Fields::of(v, run_keys, "a command run"));
    const Json* exit = f.get(0);
    if (!exit || exit->is_null()) return std::optional<std::int32_t>();
    // The bounds make the cast below lossless: 2147483648 is refused here instead of turning into
    // a negative exit code.
    auto code = QM_TRY(
        read_signed(*exit, "exit", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    return std::optional<std::int32_t>(static_cast<std::int32_t>(code));
}

constexpr std::array<std::string_view, 10> tool_keys = {"id",    "title",    "kind",       "status", "output",
                                                        "diffs", "children", "agent_text", "run",    "images"};

// The written-form reader does not know "cancelled", so such a body falls through to this
// function. Saved again, the entry says "failed".
Result<ToolStatus> read_tool_status(const Json& v) {
    // Chats written while a tool call could also end as "cancelled" keep
    // their row: such a call did not finish, which the program shows as failed.
    if (v.is_string() && v.get_ref<const std::string&>() == "cancelled") return ToolStatus::Failed;
    auto index = QM_TRY(read_enum(v, "status", tool_status_names));
    return static_cast<ToolStatus>(index);
}

// Declared ahead because the two functions call each other: the fields of a call include its
// children, and each child is again a whole call.
Result<ToolEntry> read_tool_fields(const Fields& f);

// Reads a nested call from a value of its own. The outermost call shares its object or array with
// the tag, so `read_variant` sets up its fields and calls `read_tool_fields` directly.
Result<ToolEntry> read_tool(const Json& v) {
    Fields f = QM_TRY(Fields::of(v, tool_keys, "a tool entry"));
    return read_tool_fields(f);
}

Result<ToolEntry> read_tool_fields(const Fields& f) {
    ToolEntry t;
    t.id = QM_TRY(read_string(f, 0));
    t.title = QM_TRY(read_string(f, 1));
    t.kind = static_cast<ToolKind>(QM_TRY(read_enum(*QM_TRY(f.required(2)), "kind", tool_kind_names)));
    t.status = QM_TRY(read_tool_status(*QM_TRY(f.required(3))));
    t.output = QM_TRY(read_string(f, 4));
    t.diffs = QM_TRY(read_list<FileDiff>(*QM_TRY(f.required(5)), "diffs", read_diff));
    // From here on the members may be missing, and the default of `ToolEntry` then stands. This
    // mirrors the writer, which leaves them out when they are empty.
    if (const Json* children = f.get(6)) t.children = QM_TRY(read_list<ToolEntry>(*children, "children", read_tool));
    if (const Json* text = f.get(7)) {
        if (!text->is_string()) return wrong_type("agent_text", *text, "a string");
        t.agent_text = text->get<std::string>();
    }
    if (const Json* run = f.get(8)) t.exit_code = QM_TRY(read_run(*run));
    if (const Json* images = f.get(9)) t.images = QM_TRY(read_string_list(*images, "images"));
    return t;
}

constexpr std::array<std::string_view, 3> user_keys = {"text", "attachments", "checkpoint"};
constexpr std::array<std::string_view, 1> text_keys = {"text"};
constexpr std::array<std::string_view, 2> restored_keys = {"text", "undo"};
constexpr std::array<std::string_view, 1> plan_keys = {"items"};
constexpr std::array<std::string_view, 2> notice_keys = {"text", "is_error"};
constexpr std::array<std::string_view, 1> review_keys = {"review_id"};

// `first` is where the fields start in the array form (after the tag).
Result<StoredEntry> read_variant(std::size_t tag, const Json& v, std::size_t first) {
    // The cases are positions in `entry_tags`. Each passes `first` on, so the same field numbers
    // serve both forms: in `["agent","hi"]` the fields start at 1, and field 0 is "hi".
    switch (tag) {
        case 0: {
            Fields f = QM_TRY(Fields::of(v, user_keys, "a user entry", first));
            StoredEntry::User u;
            u.text = QM_TRY(read_string(f, 0));
            // Without "attachments" the list stays empty. The written-form reader insists on the
            // member, so a body lacking it is read here.
            if (const Json* list = f.get(1))
                u.attachments = QM_TRY(read_list<AttachmentSummary>(*list, "attachments", read_attachment));
            u.checkpoint = QM_TRY(read_optional_string(f, 2));
            return StoredEntry{std::move(u)};
        }
        case 1: {
            Fields f = QM_TRY(Fields::of(v, text_keys, "an agent entry", first));
            return StoredEntry{StoredEntry::Agent{QM_TRY(read_string(f, 0))}};
        }
        case 2: {
            Fields f = QM_TRY(Fields::of(v, restored_keys, "a restored entry", first));
            StoredEntry::Restored r;
            r.text = QM_TRY(read_string(f, 0));
            r.undo = QM_TRY(read_optional_string(f, 1));
            return StoredEntry{std::move(r)};
        }
        case 3: {
            Fields f = QM_TRY(Fields::of(v, text_keys, "a thought entry", first));
            return StoredEntry{StoredEntry::Thought{QM_TRY(read_string(f, 0))}};
        }
        case 4: {
            Fields f = QM_TRY(Fields::of(v, tool_keys, "a tool entry", first));
            return StoredEntry{StoredEntry::Tool{QM_TRY(read_tool_fields(f))}};
        }
        case 5: {
            Fields f = QM_TRY(Fields::of(v, plan_keys, "a plan entry", first));
            return StoredEntry{
                StoredEntry::Plan{QM_TRY(read_list<PlanItem>(*QM_TRY(f.required(0)), "items", read_plan_item))}};
        }
        case 6: {
            Fields f = QM_TRY(Fields::of(v, notice_keys, "a notice entry", first));
            StoredEntry::Notice n;
            n.text = QM_TRY(read_string(f, 0));
            n.is_error = QM_TRY(read_bool(f, 1));
            return StoredEntry{std::move(n)};
        }
        // Stands for position 7, "review", as `read_tag` gives no position beyond the table. A new
        // tag needs a case of its own, or its body would be read as a review.
        default: {
            Fields f = QM_TRY(Fields::of(v, review_keys, "a review entry", first));
            auto id = QM_TRY(read_signed(*QM_TRY(f.required(0)), "review_id", std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max()));
            return StoredEntry{StoredEntry::Review{id}};
        }
    }
}

// Gives the position of the tag in `entry_tags`. The type is checked first because `get_ref`
// throws on a value that is not a string.
Result<std::size_t> read_tag(const Json& v) {
    if (!v.is_string()) return wrong_type("entry", v, "a string");
    const auto& text = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < entry_tags.size(); ++i)
        if (entry_tags[i] == text) return i;
    return unreadable(fmt::format("\"{}\" is not a kind of entry", text));
}

// ---- the writer's own form

// Reads the form the writer gives straight into the entry, without building
// a document: compact, "entry" first and every member in the writer's order.
// Whatever else a body holds (white space, other orders, unknown members, the
// array form, numbers that are not plain integers, surrogate escapes, deep
// nesting) gives none, and the full reader takes the body; so this reader
// accepts a subset of what the full one accepts and reads it the same.
class WrittenForm {
public:
    explicit WrittenForm(std::string_view text) : m_text(text) {}

    // The closing brace has to be the last byte, so even a newline after it gives none. The tag is
    // read before anything else because it decides which members to ask for.
    std::optional<StoredEntry> entry() {
        std::string tag;
        if (!take("{\"entry\":") || !string(tag)) return std::nullopt;
        std::optional<StoredEntry> read = variant(tag);
        if (!read || !take('}') || m_pos != m_text.size()) return std::nullopt;
        return read;
    }

private:
    // Bounds the recursion of `tool_fields`. The entry's own call is at depth 0, so children are
    // followed down to depth 16, and a call there that has children of its own sends the body to
    // the full reader.
    static constexpr int deepest = 16;

    std::string_view m_text;
    // The next unread byte, never past the end of the text, which `substr` in `take` relies on. A
    // value that fails can leave it part way in, so callers then give up the whole body.
    std::size_t m_pos = 0;

    bool take(char c) {
        if (m_pos >= m_text.size() || m_text[m_pos] != c) return false;
        ++m_pos;
        return true;
    }
    // Near the end of the text `substr` gives a shorter piece, which simply differs from the word;
    // nothing is consumed on a mismatch.
    bool take(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) != word) return false;
        m_pos += word.size();
        return true;
    }
    // `,"name":` after an earlier member, or `"name":` as the first one.
    bool member(std::string_view name, bool first = false) {
        // Going back is what makes optional members possible. Asked for "children" at `,"run":`,
        // the test has already consumed the comma and the quote when the name fails; the next test
        // needs them again.
        const std::size_t at = m_pos;
        if ((first || take(',')) && take('"') && take(name) && take("\":")) return true;
        m_pos = at;
        return false;
    }

    // Past the whole words of eight bytes from `at` that hold no quote, no
    // backslash, no control character and no byte of a longer character.
    static std::size_t plain_words_end(const unsigned char* bytes, std::size_t at, std::size_t size) {
        // Multiplying by `ones` copies a byte into all eight places: for the quote, 0x22, that
        // gives 0x2222222222222222. XOR with it leaves a zero byte exactly where the word holds a
        // quote.
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        // Some byte is zero; exact for "any", which is all that is asked.
        auto zero_byte = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
        while (at + 8 <= size) {
            std::uint64_t word = 0;
            // Copied because `at` may be any offset, not only an aligned one. The byte order of
            // the machine does not matter, since the tests ask whether some byte matches and not
            // which.
            std::memcpy(&word, bytes + at, 8);
            // The last test relies on the first one having ruled out bytes from 0x80 up. Then 0x20
            // less 0x20 is 0 and leaves the high bit clear, while 0x1F less 0x20 borrows and sets
            // it.
            if ((word & highs) || zero_byte(word ^ (ones * '"')) || zero_byte(word ^ (ones * '\\')) ||
                ((word - ones * 0x20) & ~word & highs))
                break;
            at += 8;
        }
        return at;
    }

    // Where the string that starts at `from` (past its opening quote) ends:
    // the first quote not escaped by an odd run of backslashes.
    std::optional<std::size_t> closing_quote(std::size_t from) const {
        // In `a\"b"` the quote at 2 follows one backslash and is skipped, so the string ends at 4.
        // In `a\\"` the quote at 3 follows two, an escaped backslash, and ends it. Counting stops
        // at `from`, so nothing before the string is taken into account.
        for (std::size_t at = from; at < m_text.size();) {
            const void* found = std::memchr(m_text.data() + at, '"', m_text.size() - at);
            if (!found) return std::nullopt;
            const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - m_text.data());
            std::size_t backslashes = 0;
            while (quote - backslashes > from && m_text[quote - backslashes - 1] == '\\') ++backslashes;
            if (backslashes % 2 == 0) return quote;
            at = quote + 1;
        }
        return std::nullopt;
    }

    // Appends the decoded text to `out` and ends past the closing quote. It alternates between
    // copying a run without escapes and decoding one escape: `"a\nb"` gives "a", then a line feed,
    // then "b", and the last quote returns true.
    bool string(std::string& out) {
        if (!take('"')) return false;
        // A text with escapes would otherwise grow piece by piece; what it
        // decodes to is never longer than its written form.
        if (const std::optional<std::size_t> end = closing_quote(m_pos)) out.reserve(out.size() + (*end - m_pos));
        while (true) {
            // Bodies run to thousands of bytes, so the plain run is scanned
            // through the bytes themselves.
            const auto* const bytes = reinterpret_cast<const unsigned char*>(m_text.data());
            std::size_t run = m_pos;
            while (run < m_text.size()) {
                // Called again after each single step, so long plain stretches go eight bytes at a
                // time. With a quote 13 bytes into a longer text, the first eight are skipped at
                // once and the next five one by one.
                run = plain_words_end(bytes, run, m_text.size());
                if (run >= m_text.size()) break;
                const unsigned char b = bytes[run];
                if (b == '"' || b == '\\' || b < 0x20) break;
                if (b >= 0x80) {
                    // Outside its strings the form is ASCII: checking each
                    // sequence here checks the whole body.
                    const std::size_t length = base::utf8_sequence_length(m_text, run);
                    // A length of 0 means no valid sequence starts here. Declining leaves it to
                    // the full reader to judge the body and word the error.
                    if (length == 0) return false;
                    run += length;
                    continue;
                }
                ++run;
            }
            // The run is copied in one piece, and only now, so `m_pos` marks its start during the
            // whole scan.
            out.append(m_text.data() + m_pos, run - m_pos);
            m_pos = run;
            if (m_pos >= m_text.size()) return false;
            const char c = m_text[m_pos++];
            if (c == '"') return true;
            // A run also stops at a raw control character, which JSON does not allow inside a
            // string; it is refused here, as is a backslash with nothing after it.
            if (c != '\\' || m_pos >= m_text.size()) return false;
            const char letter = m_text[m_pos++];
            if (std::optional<char> plain = base::json_short_escape(letter)) {
                out += *plain;
                continue;
            }
            if (letter != 'u') return false;
            if (m_pos + 4 > m_text.size()) return false;
            std::uint32_t code = 0;
            const char* first = m_text.data() + m_pos;
            // `from_chars` stops quietly at the first character that is no hex digit: for `00g1`
            // it reports success after two. Comparing `end` makes sure all four were used.
            const auto [end, ec] = std::from_chars(first, first + 4, code, 16);
            if (ec != std::errc() || end != first + 4) return false;
            // The writer escapes control characters only; a surrogate is the full reader's.
            if (code >= 0xD800 && code <= 0xDFFF) return false;
            m_pos += 4;
            base::append_utf8(out, static_cast<char32_t>(code));
        }
    }
    // For null `out` is left as it is, so it has to be empty beforehand; the callers pass members
    // of freshly made structs.
    bool optional_string(std::optional<std::string>& out) {
        if (take("null")) return true;
        out.emplace();
        return string(*out);
    }
    bool boolean(bool& out) {
        if (take("true")) {
            out = true;
            return true;
        }
        out = false;
        return take("false");
    }
    // A plain integer, as the writer gives one: digits without a leading
    // zero, a minus sign only where negative values may stand.
    template <typename T>
    bool integer(T& out, bool may_be_negative) {
        // Until the number is accepted the scan moves `end` and not `m_pos`, so a refused number
        // consumes nothing.
        std::size_t end = m_pos;
        if (may_be_negative && end < m_text.size() && m_text[end] == '-') ++end;
        const std::size_t digits = end;
        while (end < m_text.size() && m_text[end] >= '0' && m_text[end] <= '9') ++end;
        // Refuses a lone minus sign and numbers such as `007`; a single `0` passes.
        if (end == digits || (m_text[digits] == '0' && end - digits > 1)) return false;
        if (end < m_text.size() && (m_text[end] == '.' || m_text[end] == 'e' || m_text[end] == 'E')) return false;
        // Parsing straight into T also checks the range: 2147483648 for a 32-bit exit code reports
        // an error and gives false instead of wrapping.
        const auto [last, ec] = std::from_chars(m_text.data() + m_pos, m_text.data() + end, out);
        if (ec != std::errc() || last != m_text.data() + end) return false;
        m_pos = end;
        return true;
    }
    // `read` has to consume exactly one element. The callers append an element and then fill it,
    // so a failure leaves a half-filled one at the end, which is dropped with the whole entry.
    // `[]` is handled up front, and a comma before the closing bracket fails because `read` then
    // starts at the bracket.
    template <typename Read>
    bool list(Read&& read) {
        if (!take('[')) return false;
        if (take(']')) return true;
        do {
            if (!read()) return false;
        } while (take(','));
        return take(']');
    }
    bool strings(std::vector<std::string>& out) {
        return list([&] { return string(out.emplace_back()); });
    }
    // `index` is the position of the name in the table, and means something only when this returns
    // true.
    template <std::size_t N>
    bool name_of(const std::array<std::string_view, N>& names, std::size_t& index) {
        std::string text;
        if (!string(text)) return false;
        for (index = 0; index < N; ++index)
            if (names[index] == text) return true;
        return false;
    }

    // `&&` works from left to right, so the chain is also the required order. All four members
    // must be there, with null for a missing text, just as `write_attachment` puts them.
    bool attachment(AttachmentSummary& a) {
        return take('{') && member("label", true) && string(a.label) && member("image") && optional_string(a.image) &&
               member("text") && optional_string(a.text) && member("file") && optional_string(a.file) && take('}');
    }
    bool diff(FileDiff& d) {
        return take('{') && member("path", true) && string(d.path) && member("added") && integer(d.added, false) &&
               member("removed") && integer(d.removed, false) && member("lines") && strings(d.lines) &&
               member("hidden_lines") && integer(d.hidden_lines, false) && take('}');
    }
    // `first` is true for a child, whose "id" opens its object, and false for the entry's own
    // call, whose "id" follows the tag and so needs a comma. The braces are the caller's to take.
    // The order asked for here has to stay that of `write_tool_fields`; otherwise written bodies
    // would go the slower way through the full reader.
    bool tool_fields(ToolEntry& t, bool first, int depth) {
        std::size_t kind = 0;
        std::size_t status = 0;
        if (!(member("id", first) && string(t.id) && member("title") && string(t.title) && member("kind") &&
              name_of(tool_kind_names, kind) && member("status") && name_of(tool_status_names, status) &&
              member("output") && string(t.output) && member("diffs") &&
              list([&] { return diff(t.diffs.emplace_back()); })))
            return false;
        t.kind = static_cast<ToolKind>(kind);
        t.status = static_cast<ToolStatus>(status);
        // The optional members are tried once each in this order. One that is absent leaves the
        // position alone, while one out of place stays unread and makes the caller miss its
        // closing brace.
        if (member("children")) {
            if (depth >= deepest) return false;
            // The reference from `emplace_back` stays valid during the recursion, which only adds
            // to the child's own lists; `t.children` grows again after the child is complete.
            if (!list(
                    [&] { return take('{') && tool_fields(t.children.emplace_back(), true, depth + 1) && take('}'); }))
                return false;
        }
        if (member("agent_text") && !string(t.agent_text)) return false;
        if (member("run")) {
            // A null exit code is not a number, so that body is left to `read_run`.
            std::int32_t exit = 0;
            if (!(take('{') && member("exit", true) && integer(exit, true) && take('}'))) return false;
            t.exit_code = exit;
        }
        if (member("images") && !strings(t.images)) return false;
        return true;
    }

    // Starts right behind the tag's closing quote, hence the first member of each kind is asked
    // for with its comma. The closing brace is left for `entry()`.
    std::optional<StoredEntry> variant(std::string_view tag) {
        if (tag == "user") {
            StoredEntry::User u;
            if (!(member("text") && string(u.text) && member("attachments") &&
                  list([&] { return attachment(u.attachments.emplace_back()); })))
                return std::nullopt;
            // Left out by the writer when there is none; a null is accepted too and reads the
            // same.
            if (member("checkpoint") && !optional_string(u.checkpoint)) return std::nullopt;
            return StoredEntry{std::move(u)};
        }
        if (tag == "agent" || tag == "thought") {
            std::string text;
            if (!(member("text") && string(text))) return std::nullopt;
            if (tag == "agent") return StoredEntry{StoredEntry::Agent{std::move(text)}};
            return StoredEntry{StoredEntry::Thought{std::move(text)}};
        }
        if (tag == "restored") {
            StoredEntry::Restored r;
            if (!(member("text") && string(r.text) && member("undo") && optional_string(r.undo))) return std::nullopt;
            return StoredEntry{std::move(r)};
        }
        if (tag == "tool") {
            StoredEntry::Tool t;
            if (!tool_fields(t.entry, false, 0)) return std::nullopt;
            return StoredEntry{std::move(t)};
        }
        if (tag == "plan") {
            StoredEntry::Plan p;
            const bool read = member("items") && list([&] {
                                  PlanItem& item = p.items.emplace_back();
                                  std::size_t status = 0;
                                  if (!(take('{') && member("content", true) && string(item.content) &&
                                        member("status") && name_of(plan_status_names, status) && take('}')))
                                      return false;
                                  item.status = std::string(plan_status_names[status]);
                                  return true;
                              });
            if (!read) return std::nullopt;
            return StoredEntry{std::move(p)};
        }
        if (tag == "notice") {
            StoredEntry::Notice n;
            if (!(member("text") && string(n.text) && member("is_error") && boolean(n.is_error))) return std::nullopt;
            return StoredEntry{std::move(n)};
        }
        if (tag == "review") {
            StoredEntry::Review r;
            if (!(member("review_id") && integer(r.review_id, true))) return std::nullopt;
            return StoredEntry{r};
        }
        // An unknown tag is not reported here. The full reader meets it again and names it in its
        // error.
        return std::nullopt;
    }
};

// ---- writing

Result<void> check_path(std::string_view path) {
    // JSON text has to be UTF-8, while a file name on disk may hold other bytes. Failing here
    // gives an error that names a path as the cause.
    if (!base::is_valid_utf8(path))
        return base::fail(HubErrorKind::Unwritable, "a path of the entry is not valid UTF-8");
    return {};
}

// Keeps the member present, as null, when there is no text; the written-form reader requires it
// for attachments and for "undo".
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Result<Json> write_attachment(const AttachmentSummary& a) {
    if (a.image) QM_TRY(check_path(*a.image));
    if (a.file) QM_TRY(check_path(*a.file));
    Json out = Json::object();
    out["label"] = a.label;
    out["image"] = optional_text(a.image);
    out["text"] = optional_text(a.text);
    out["file"] = optional_text(a.file);
    return out;
}

Json write_diff(const FileDiff& d) {
    Json out = Json::object();
    out["path"] = d.path;
    out["added"] = d.added;
    out["removed"] = d.removed;
    out["lines"] = d.lines;
    out["hidden_lines"] = d.hidden_lines;
    return out;
}

// Fills an object the caller made: for the entry's own call it already holds the tag, for a child
// it is new. On an error `out` is left partly filled, and `to_json` returns the error instead of
// the text.
Result<void> write_tool_fields(const ToolEntry& t, Json& out) {
    out["id"] = t.id;
    out["title"] = t.title;
    out["kind"] = std::string(tool_kind_name(t.kind));
    out["status"] = std::string(tool_status_name(t.status));
    out["output"] = t.output;
    Json diffs = Json::array();
    for (const auto& d : t.diffs) diffs.push_back(write_diff(d));
    out["diffs"] = std::move(diffs);
    // Empty optional parts are left out from here on, and both readers give the same empty value
    // for a missing member. A member added here must also go into `tool_keys`, both readers and
    // `same_saved_tool`.
    if (!t.children.empty()) {
        Json children = Json::array();
        for (const auto& child : t.children) {
            Json c = Json::object();
            QM_TRY(write_tool_fields(child, c));
            children.push_back(std::move(c));
        }
        out["children"] = std::move(children);
    }
    if (!t.agent_text.empty()) out["agent_text"] = t.agent_text;
    if (t.exit_code) out["run"] = Json{{"exit", *t.exit_code}};
    if (!t.images.empty()) {
        for (const auto& image : t.images) QM_TRY(check_path(image));
        out["images"] = t.images;
    }
    return {};
}

// The visitor for `StoredEntry::value`, with one overload for each alternative. It adds members
// next to the tag already in `out`, in the order in which `WrittenForm::variant` asks for them.
struct Writer {
    Json& out;

    Result<void> operator()(const StoredEntry::User& u) const {
        out["text"] = u.text;
        Json list = Json::array();
        for (const auto& a : u.attachments) list.push_back(QM_TRY(write_attachment(a)));
        out["attachments"] = std::move(list);
        if (u.checkpoint) out["checkpoint"] = *u.checkpoint;
        return {};
    }
    Result<void> operator()(const StoredEntry::Agent& a) const {
        out["text"] = a.text.str();
        return {};
    }
    Result<void> operator()(const StoredEntry::Restored& r) const {
        out["text"] = r.text;
        out["undo"] = optional_text(r.undo);
        return {};
    }
    Result<void> operator()(const StoredEntry::Thought& t) const {
        out["text"] = t.text;
        return {};
    }
    Result<void> operator()(const StoredEntry::Tool& t) const { return write_tool_fields(t.entry, out); }
    Result<void> operator()(const StoredEntry::Plan& p) const {
        Json items = Json::array();
        for (const auto& item : p.items) {
            // The status is free text in a plan item, so a name outside the table could get this
            // far. Refusing it now keeps an entry from being saved that both readers would reject
            // later.
            if (!plan_item_status_from_name(item.status))
                return base::fail(
                    HubErrorKind::Unwritable,
                    fmt::format("a plan item has the status \"{}\", which does not read back", item.status));
            items.push_back(Json{{"content", item.content}, {"status", item.status}});
        }
        out["items"] = std::move(items);
        return {};
    }
    Result<void> operator()(const StoredEntry::Notice& n) const {
        out["text"] = n.text;
        out["is_error"] = n.is_error;
        return {};
    }
    Result<void> operator()(const StoredEntry::Review& r) const {
        out["review_id"] = r.review_id;
        return {};
    }
};

bool same_attachment(const AttachmentSummary& a, const AttachmentSummary& b) { return a == b; }

}  // namespace

// A value outside the table gives "pending" instead of reading past its end.
std::string_view plan_item_status_name(PlanItemStatus status) {
    auto i = static_cast<std::size_t>(status);
    return i < plan_status_names.size() ? plan_status_names[i] : plan_status_names[0];
}

// The exact inverse of the table lookup: "completed" gives the value 2, and other spellings or an
// empty name give none.
std::optional<PlanItemStatus> plan_item_status_from_name(std::string_view name) {
    for (std::size_t i = 0; i < plan_status_names.size(); ++i)
        if (plan_status_names[i] == name) return static_cast<PlanItemStatus>(i);
    return std::nullopt;
}

// A value outside the table gives "failed", which is a name the readers accept.
std::string_view tool_status_name(ToolStatus status) {
    auto i = static_cast<std::size_t>(status);
    return i < tool_status_names.size() ? tool_status_names[i] : "failed";
}

std::string_view StoredEntry::tag() const { return entry_tags[value.index()]; }

// The tag is set before the visitor runs because the written-form reader expects "entry" as the
// first member. An error of the visitor is returned before any text is made.
Result<std::string> StoredEntry::to_json() const {
    Json out = Json::object();
    out["entry"] = std::string(tag());
    QM_TRY(std::visit(Writer{out}, value));
    return base::to_json_text(out);
}

// None means only that the body is not in the writer's layout; it may still be a valid entry.
std::optional<StoredEntry> StoredEntry::read_written_form(std::string_view body) { return WrittenForm(body).entry(); }

// The quick reader never reports an error, so a broken body is scanned again by the full reader,
// whose error the caller gets.
Result<StoredEntry> StoredEntry::from_json(std::string_view body) {
    if (auto read = read_written_form(body)) return std::move(*read);
    return read_any_form(body);
}

Result<StoredEntry> StoredEntry::read_any_form(std::string_view body) {
    // Duplicate keys are refused, so no choice between two values is needed; the written-form
    // reader, which asks for each member once, cannot take them either. The depth limit bounds the
    // recursion through nested children.
    auto parsed = base::parse_json(body, {.max_depth = 128, .refuse_duplicate_keys = true});
    if (!parsed)
        return base::fail(
            std::move(parsed).error().context("The stored entry is not JSON.").with_kind(HubErrorKind::Unreadable));
    const Json& v = *parsed;
    // Access to a JSON value of the wrong type can throw. Catching it here turns that into an
    // ordinary error result, so one bad entry does not unwind through the caller.
    try {
        if (v.is_array()) {
            // Checked before `v[0]`, which needs an element to exist.
            if (v.empty()) return unreadable("an entry in the array form lacks its tag");
            auto tag = QM_TRY(read_tag(v[0]));
            return read_variant(tag, v, 1);
        }
        if (!v.is_object())
            return unreadable(fmt::format("the stored entry is {}, not an object", base::json_kind_name(v)));
        auto tag_member = v.find("entry");
        if (tag_member == v.end()) return unreadable("the stored entry lacks \"entry\"");
        auto tag = QM_TRY(read_tag(*tag_member));
        return read_variant(tag, v, 0);
    } catch (const std::exception& e) {
        return unreadable(fmt::format("the stored entry could not be read: {}", e.what()));
    }
}

// Compares the members `write_tool_fields` saves, so a difference here is one that would show in
// the saved entry. Both lists of children have the same length once the loop starts, which makes
// the shared index valid.
bool same_saved_tool(const ToolEntry& a, const ToolEntry& b) {
    if (a.id != b.id || a.title != b.title || a.kind != b.kind || a.status != b.status || a.output != b.output ||
        a.diffs != b.diffs || a.agent_text != b.agent_text || a.exit_code != b.exit_code || a.images != b.images ||
        a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!same_saved_tool(a.children[i], b.children[i])) return false;
    return true;
}

bool same_saved_entry(const StoredEntry& a, const StoredEntry& b) {
    // Has to come first: the `std::get` below throws when `b` holds another alternative than `a`.
    if (a.value.index() != b.value.index()) return false;
    // Each branch compares what `Writer` saves for that alternative, so a member added to the one
    // belongs in the other.
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const auto& y = std::get<T>(b.value);
            if constexpr (std::is_same_v<T, StoredEntry::User>) {
                if (x.text != y.text || x.checkpoint != y.checkpoint || x.attachments.size() != y.attachments.size())
                    return false;
                for (std::size_t i = 0; i < x.attachments.size(); ++i)
                    if (!same_attachment(x.attachments[i], y.attachments[i])) return false;
                return true;
            } else if constexpr (std::is_same_v<T, StoredEntry::Agent> || std::is_same_v<T, StoredEntry::Thought>) {
                return x.text == y.text;
            } else if constexpr (std::is_same_v<T, StoredEntry::Restored>) {
                return x.text == y.text && x.undo == y.undo;
            } else if constexpr (std::is_same_v<T, StoredEntry::Tool>) {
                return same_saved_tool(x.entry, y.entry);
            } else if constexpr (std::is_same_v<T, StoredEntry::Plan>) {
                // With equal lengths the items are compared pairwise, so the same items in another
                // order count as different.
                if (x.items.size() != y.items.size()) return false;
                for (std::size_t i = 0; i < x.items.size(); ++i)
                    if (x.items[i].content != y.items[i].content || x.items[i].status != y.items[i].status)
                        return false;
                return true;
            } else if constexpr (std::is_same_v<T, StoredEntry::Notice>) {
                return x.text == y.text && x.is_error == y.is_error;
            } else {
                // The last branch serves the review entry. A new alternative without a `review_id`
                // fails to compile here until it gets a branch of its own.
                return x.review_id == y.review_id;
            }
        },
        a.value);
}

}  // namespace agent
