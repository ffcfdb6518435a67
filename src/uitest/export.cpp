/*
 * Turns a recorded UI test into a file that Playwright or Maestro can run, and writes it into the
 * project. export_test picks the format by the target's kind, gathers accepted pictures for a page
 * test, builds the whole text in memory and touches the disk only after that. playwright_test_text
 * and maestro_flow write a marked header and then one piece for each step through add_page_step
 * and flow_entry, where a step the format lacks becomes a comment. The mark on the first line is
 * what lets a later export replace the file, so both writers must keep it there. Text from the
 * test passes through a quoting, escaping or flattening helper suited to its place, since it would
 * otherwise be read as code.
 */
#include "uitest/export.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "base/quoted_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/path_looks.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "uitest/describe.h"
#include "uitest/runner/look.h"
#include "uitest/test_files.h"

namespace uitest {

using namespace std::string_view_literals;

namespace fs = std::filesystem;

namespace {

// Written after the mark in the header. The check for an earlier export looks for EXPORT_MARK
// alone, so this name plays no part in it.
constexpr std::string_view product = "Quillmarch";
// Left open at its end: the caller appends the array of areas and ");". Each area is x, y, width
// and height in the viewport's pixels, covered by a fixed grey box above the page. The class name
// has to match the one add_page_step selects when it takes the boxes away again. The text must not
// go through fmt::format, which would read its braces as fields.
constexpr std::string_view cover_areas =
    "await page.evaluate((areas) => { for (const [x, y, w, h] of areas) { const cover = "
    "document.createElement('div'); cover.className = 'test-left-out'; cover.style.cssText = "
    "`position:fixed;left:${x}px;top:${y}px;width:${w}px;height:${h}px;background:#808080;"
    "z-index:2147483647`; document.body.appendChild(cover); } }, ";
constexpr std::string_view again_line = "Exporting it again replaces this file: change the test there.";

bool is_line_break(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// A comment ends at any line break its language knows, and YAML refuses a
// file with a control character anywhere: both become spaces.
std::string flat_comment(std::string_view text) {
    // The loop goes by decoded characters and not bytes, because U+0085, U+2028 and U+2029 take
    // several bytes in UTF-8. Each character replaced gives its own space, so "a\r\nb" becomes "a
    // b" with two. A tab stays as it is.
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        const bool control =
            (c.code_point < 0x20 && c.code_point != U'\t') || (c.code_point >= 0x7F && c.code_point <= 0x9F);
        if (is_line_break(c.code_point) || control)
            out += ' ';
        else
            out.append(text.substr(at, c.length));
        at += c.length;
    }
    return out;
}

// The description's lines, trimmed, the empty ones left out. `breaks` tells
// where the comment language ends a line.
std::vector<std::string> description_lines(std::string_view text, bool (*breaks)(char32_t)) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        const std::string line = flat_comment(base::trim_unicode_space(text.substr(start, end - start)));
        // Trimmed a second time because a control character at either end has only now become a
        // space. A line of nothing but controls thus ends up empty and is dropped.
        const std::string_view trimmed = base::trim_unicode_space(line);
        if (!trimmed.empty()) lines.emplace_back(trimmed);
    };
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        // A "\r\n" breaks twice, and the empty piece between the two characters is dropped by
        // `take`: "one\r\ntwo" gives "one" and "two".
        if (breaks(c.code_point)) {
            take(at);
            start = at + c.length;
        }
        at += c.length;
    }
    // The last line has no break after it and is taken here; an empty description leaves the list
    // empty.
    take(text.size());
    return lines;
}

// U+0085 is missing on purpose of the language: a script does not end a comment there. A
// description with one stays a single line in a page test, where flat_comment makes it a space,
// and becomes two lines in a flow.
bool script_line_break(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029; }

// Empty both for a step that types nothing and for one that types plain text, so callers can treat
// the two alike.
std::optional<secrets::KeptReference> typed_reference(const Step& step) {
    if (const auto* type = std::get_if<steps::Type>(&step)) return secrets::parse_kept_reference(type->text);
    if (const auto* type = std::get_if<steps::TypeText>(&step)) return secrets::parse_kept_reference(type->text);
    return std::nullopt;
}

// ASCII only, and narrower than what JavaScript allows. A name refused here is not lost: the
// callers write it quoted instead of bare.
bool is_identifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    });
}

// Writes a JavaScript array of arrays with no spaces, such as [[0,10,200,40],[5,5,20,20]]. It is
// the argument that completes cover_areas.
void append_areas(std::string& out, const std::vector<Area>& areas) {
    out.push_back('[');
    for (std::size_t i = 0; i < areas.size(); ++i) {
        // Four numbers of at most ten digits, their brackets and commas.
        char piece[64];
        char* w = piece;
        if (i) *w++ = ',';
        *w++ = '[';
        for (std::size_t k = 0; k < 4; ++k) {
            if (k) *w++ = ',';
            w = std::to_chars(w, piece + sizeof piece, areas[i][k]).ptr;
        }
        *w++ = ']';
        out.append(piece, static_cast<std::size_t>(w - piece));
    }
    out.push_back(']');
}

// The slash is no operator of a pattern, but unescaped it would end the literal that
// append_url_pattern writes.
bool regex_special(char c) {
    switch (c) {
        case '\\':
        case '^':
        case '$':
        case '.':
        case '*':
        case '+':
        case '?':
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '|':
        case '/':
            return true;
        default:
            return false;
    }
}

// A JavaScript regular expression literal matching the text as written.
void append_url_pattern(std::string& out, std::string_view text) {
    // resize_and_overwrite keeps the characters already in `out`, so writing begins behind them
    // and the length returned at the end counts them too. `text` must not be a view into `out`,
    // whose buffer may move here.
    const std::size_t at = out.size();
    // At most six characters for each ("\\u2028" for three bytes), the two
    // slashes and an empty pattern's "(?:)".
    out.resize_and_overwrite(at + 2 * text.size() + 6, [&](char* start, std::size_t) {
        char* w = start + at;
        const auto put = [&w](std::string_view piece) { w = std::copy(piece.begin(), piece.end(), w); };
        *w++ = '/';
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // U+2028 and U+2029 end a line in a script: E2 80 A8 and E2 80 A9.
            if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
                put(text[i + 2] == '\xa8' ? "\\u2028"sv : "\\u2029"sv);
                i += 2;
            } else if (c == '\n') {
                put("\\n"sv);
            } else if (c == '\r') {
                put("\\r"sv);
            } else {
                // "a.b/c?d" comes out as /a\.b\/c\?d/. Without the backslashes a dot would match
                // any character and the question mark would make the one before it optional.
                if (regex_special(c)) *w++ = '\\';
                *w++ = c;
            }
        }
        // "//" would start a comment: an empty pattern is written as one that matches anything.
        if (text.empty()) put("(?:)"sv);
        *w++ = '/';
        return static_cast<std::size_t>(w - start);
    });
}

void append_value(std::string& out, const std::string& text, const std::optional<secrets::KeptReference>& reference) {
    if (!reference) {
        append_quoted(out, text);
        return;
    }
    // A kept password's variable is always a name; an `env` name that is not
    // would be read as code after "process.env.".
    if (reference->kind == secrets::KeptKind::Secret || is_identifier(reference->name)) {
        out.append("process.env."sv);
        append_kept_variable(out, reference->kind, reference->name);
        out.append(" ?? ''"sv);
        return;
    }
    // A name such as "MY-KEY" comes out as process.env['MY-KEY'], where a bare process.env.MY-KEY
    // would be a subtraction.
    out.append("process.env["sv);
    append_quoted(out, reference->name);
    out.append("] ?? ''"sv);
}

// Appends the step's lines, each indented by two spaces, to `out`; every
// piece goes straight into it, a long test makes many.
void add_page_step(std::string& out, const Step& step, std::span<const std::string> accepted_looks) {
    // For lines that are ready as a whole. Those holding text from the test are appended piece by
    // piece and bring their own indent and line end.
    const auto add = [&out](std::string_view line) { out.append("  "sv).append(line).push_back('\n'); };
    std::visit(
        [&]<class S>(const S& s) {
            if constexpr (std::is_same_v<S, steps::Open>) {
                out.append("  await page.goto("sv);
                append_quoted(out, s.url);
                out.append(");\n"sv);
            } else if constexpr (std::is_same_v<S, steps::Click>) {
                out.append("  await "sv);
                append_locator(out, s.target, false);
                out.append(".click();\n"sv);
            } else if constexpr (std::is_same_v<S, steps::ClickAt>) {
                add(fmt::format("await page.mouse.click({}, {});", whole_number(s.x), whole_number(s.y)));
            } else if constexpr (std::is_same_v<S, steps::Type>) {
                const auto reference = secrets::parse_kept_reference(s.text);
                // Only a saved password changes how the field is looked for. A value from an
                // environment variable is typed into a field found in the usual way.
                const bool for_secret = reference && reference->kind == secrets::KeptKind::Secret;
                // With no target the text goes to whatever has the focus, so Enter has to go
                // through the keyboard too and not through a locator.
                if (!s.target.name && !s.target.selector) {
                    out.append("  await page.keyboard.insertText("sv);
                    append_value(out, s.text, reference);
                    out.append(");\n"sv);
                    if (s.submit) add("await page.keyboard.press('Enter');");
                } else {
                    out.append("  await "sv);
                    // Kept as a position and a length and not as a view, because the appends that
                    // follow may move the buffer.
                    const std::size_t locator_at = out.size();
                    append_locator(out, s.target, for_secret);
                    const std::size_t locator_size = out.size() - locator_at;
                    out.append(".fill("sv);
                    append_value(out, s.text, reference);
                    out.append(");\n"sv);
                    if (s.submit) {
                        out.append("  await "sv);
                        // The locator just written, once more.
                        out.append(std::string_view(out).substr(locator_at, locator_size));
                        out.append(".press('Enter');\n"sv);
                    }
                }
            } else if constexpr (std::is_same_v<S, steps::Press>) {
                out.append("  await page.keyboard.press("sv);
                append_quoted(out, s.key);
                out.append(");\n"sv);
            } else if constexpr (std::is_same_v<S, steps::Scroll>) {
                add(fmt::format("await page.mouse.wheel(0, {});", whole_number(s.dy)));
            } else if constexpr (std::is_same_v<S, steps::ExpectText>) {
                // Looks through the text of the whole page without regard to case. Playwright
                // repeats the check until it holds or its time runs out, so no wait is written
                // before it.
                out.append("  await expect(page.locator('body')).toContainText("sv);
                append_quoted(out, s.text);
                out.append(", { ignoreCase: true });\n"sv);
            } else if constexpr (std::is_same_v<S, steps::ExpectNoText>) {
                out.append("  await expect(page.locator('body')).not.toContainText("sv);
                append_quoted(out, s.text);
                out.append(", { ignoreCase: true });\n"sv);
            } else if constexpr (std::is_same_v<S, steps::ExpectUrl>) {
                out.append("  await expect(page).toHaveURL("sv);
                // As a pattern without anchors it matches the text anywhere in the address, which
                // is what a step that says "contains" asks; a plain string would have to equal the
                // whole address.
                append_url_pattern(out, s.contains);
                out.append(");\n"sv);
            } else if constexpr (std::is_same_v<S, steps::ExpectLook>) {
                // A look with no accepted picture has nothing to be compared with on its first
                // run, so the reader is told how to make one.
                if (std::ranges::find(accepted_looks, s.id) == accepted_looks.end())
                    add("// Run once with --update-snapshots");
                // The order matters: cover, take the picture, uncover. Boxes left in place would
                // lie over the page and catch the clicks of later steps.
                if (!s.ignore.empty()) {
                    out.append("  "sv).append(cover_areas);
                    append_areas(out, s.ignore);
                    out.append(");\n"sv);
                }
                out.append("  await expect(page).toHaveScreenshot("sv);
                append_quoted(out, s.id);
                // The quote's closing mark goes after the extension.
                out.pop_back();
                out.append(".png');\n"sv);
                if (!s.ignore.empty()) {
                    add("await page.evaluate(() => document.querySelectorAll('.test-left-out').forEach((cover) => "
                        "cover.remove()));");
                }
            } else {
                // Steps of a phone land here: Launch, Tap, Swipe, TypeText and Key. The words are
                // flattened since a line break in a step's text would let the rest of it run as
                // code.
                add("// Not a step of a page: " + flat_comment(step.describe()));
            }
        },
        static_cast<const StepVariant&>(step));
}

// A share of the screen lets the point fit a device of another size: 540,1200 on a screen of 1080
// by 2400 becomes "50%,50%". The division drops the remainder, so 100 of 1080 is 9%. Without a
// screen size, or with one that is not positive, the pixels are written as they are and nothing is
// divided by zero.
std::string flow_point(std::int64_t x, std::int64_t y, const std::optional<ScreenSize>& screen) {
    if (screen && (*screen)[0] > 0 && (*screen)[1] > 0)
        return yaml_quote(fmt::format("{}%,{}%", x * 100 / (*screen)[0], y * 100 / (*screen)[1]));
    return yaml_quote(fmt::format("{},{}", x, y));
}

std::string_view flow_key(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> keys[] = {
        {"tab", "Tab"},
        {"back", "Back"},
        {"home", "Home"},
        {"enter", "Enter"},
        {"power", "Power"},
        {"delete", "Backspace"},
        {"backspace", "Backspace"},
        {"volume_up", "Volume Up"},
        {"volume_down", "Volume Down"},
    };
    // The table is in lower case, so "VOLUME_UP" finds "Volume Up". Only A to Z are changed, which
    // keeps the result independent of the locale.
    std::string lowered(key);
    std::ranges::transform(lowered, lowered.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    for (const auto& [name, flow] : keys)
        if (name == lowered) return flow;
    // Empty means a key without a counterpart in the table, for which flow_entry writes a comment.
    return {};
}

// `first_launch` belongs to the caller and is shared by the entries of one flow, so they must be
// made in step order. An entry may span several lines; the caller ends it with a line break.
std::string flow_entry(const Step& step, const TestCase& test, bool& first_launch) {
    return std::visit(
        [&]<class S>(const S& s) -> std::string {
            if constexpr (std::is_same_v<S, steps::Launch>) {
                std::string entry = "- launchApp:";
                // The flow's header already names the target's appId, so only another app is named
                // here.
                if (s.package != test.target.text) entry += "\n    appId: " + yaml_quote(s.package);
                // Only the first launch may clear the app's data. Clearing at a later one would
                // wipe what the test itself has set up before it. An unset `clean` counts as
                // false.
                const bool clear = first_launch && test.clean.value_or(false);
                first_launch = false;
                return entry + fmt::format("\n    clearState: {}", clear);
            } else if constexpr (std::is_same_v<S, steps::Tap>) {
                // The same order as in Words: text, desc, id, and the point last, which depends on
                // the layout and so is the least steady of the four.
                if (!s.mark.text.empty()) return "- tapOn: " + yaml_quote(s.mark.text);
                if (!s.mark.desc.empty()) return "- tapOn: " + yaml_quote(s.mark.desc);
                if (!s.mark.id.empty()) {
                    // "app:id/login" is written as "login"; an id without ":id/" is written whole.
                    const std::size_t at = s.mark.id.rfind(":id/");
                    return "- tapOn:\n    id: " +
                           yaml_quote(at == std::string::npos ? s.mark.id : s.mark.id.substr(at + 4));
                }
                return "- tapOn:\n    point: " + flow_point(s.x, s.y, s.screen);
            } else if constexpr (std::is_same_v<S, steps::Swipe>) {
                // No movement means a long press, as in the step's words.
                if (s.x1 == s.x2 && s.y1 == s.y2)
                    return "- longPressOn:\n    point: " + flow_point(s.x1, s.y1, s.screen);
                return "- swipe:\n    start: " + flow_point(s.x1, s.y1, s.screen) +
                       "\n    end: " + flow_point(s.x2, s.y2, s.screen);
            } else if constexpr (std::is_same_v<S, steps::TypeText>) {
                const auto reference = secrets::parse_kept_reference(s.text);
                if (!reference) return "- inputText: " + yaml_quote(s.text);
                // Maestro fills in ${NAME} from the values given with -e, so the value itself
                // stays out of the file. The name is the same one that the header lists through
                // kept_value_variables.
                const std::string variable = kept_value_variable(reference->kind, reference->name);
                // Plain only when the name cannot end the entry or start another.
                if (is_identifier(variable)) return "- inputText: ${" + variable + "}";
                return "- inputText: " + yaml_quote("${" + variable + "}");
            } else if constexpr (std::is_same_v<S, steps::Key>) {
                const std::string_view key = flow_key(s.key);
                // A comment keeps the flow readable for Maestro and shows where a key is left out.
                if (key.empty()) return "# No key of that name in a flow: " + flat_comment(s.key);
                return fmt::format("- pressKey: {}", key);
            } else if constexpr (std::is_same_v<S, steps::ExpectText>) {
                return "- assertVisible: " + yaml_quote(flow_text_pattern(s.text));
            } else if constexpr (std::is_same_v<S, steps::ExpectNoText>) {
                return "- assertNotVisible: " + yaml_quote(flow_text_pattern(s.text));
            } else if constexpr (std::is_same_v<S, steps::ExpectLook>) {
                // A flow takes the picture and compares it with nothing, which is why export_test
                // gathers accepted pictures for page tests alone.
                return "- takeScreenshot: " + yaml_quote(s.id);
            } else {
                // Steps of a page land here, such as Open, Click or ExpectUrl, flattened so that
                // their text cannot start an entry of its own.
                return "# Not a step of a phone: " + flat_comment(step.describe());
            }
        },
        static_cast<const StepVariant&>(step));
}

// Looks at each part in turn, for "e2e/login.spec.ts" first at the folder and then at the file.
// The project folder itself is not looked at, so it may be reached through a link. A part that
// does not exist yet is no link and passes.
base::Result<void> refuse_links(const fs::path& project_folder, const fs::path& relative) {
    fs::path at = project_folder;
    for (const fs::path& part : relative) {
        at /= part;
        if (platform::path_kind(at, platform::Links::Refused) == platform::PathKind::Link)
            return base::fail(
                fmt::format("{} is a link: an export does not write through one, so move it away first.",
                            platform::path_text(platform::lexically_below(project_folder, at).value_or(at))));
    }
    return {};
}

// The accepted looks of a default run, else of the Desktop size, whose viewport the exported test uses.
std::vector<std::pair<std::string, fs::path>> accepted_pictures(const TestCase& test, std::int64_t project_id) {
    std::vector<std::pair<std::string, fs::path>> found;
    const std::string slug = test_slug(test.name);
    for (const std::string& id : test.look_ids()) {
        // Only a name that stays one file name beside the test file.
        const bool plain = !id.empty() && std::ranges::all_of(id, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        });
        // The id becomes part of a file name, and one with a slash or dots could lead to another
        // folder. A look passed over here still gets its check in the test, under the note to run
        // it once.
        if (!plain) continue;
        // The first variant that has a picture wins, so each check gives at most one. A look with
        // none is left out of the result.
        for (std::string_view variant : {"default", "desktop"}) {
            const fs::path picture = look::accepted_folder(project_id, slug, variant) / (id + ".png");
            if (platform::path_kind(picture, platform::Links::Followed) == platform::PathKind::File) {
                found.emplace_back(id, picture);
                break;
            }
        }
    }
    return found;
}

// The error names the picture and carries the reading error as its cause, since by then the test
// file has been written and the user needs to know which picture failed.
base::Result<std::string> read_bytes(const fs::path& path) {
    auto bytes = platform::read_named_file(path, 256 * 1024 * 1024);
    if (!bytes)
        return base::fail(
            base::Error("reading " + platform::path_text(path) + " failed").with_cause(std::move(bytes).error()));
    return bytes;
}

}  // namespace

// The path follows from the name and the kind of target alone, so exporting the same test again
// meets its earlier file, and renaming the test leads to a new one.
std::string export_file_path(const TestCase& test) {
    const std::string slug = test_slug(test.name);
    return test.target.kind == TargetKind::Android ? ".maestro/" + slug + ".yaml" : "e2e/" + slug + ".spec.ts";
}

void append_kept_variable(std::string& out, secrets::KeptKind kind, std::string_view name) {
    // An environment variable keeps its own name as it is, so callers have to check it before they
    // write it bare.
    if (kind == secrets::KeptKind::Env) {
        out.append(name);
        return;
    }
    // The prefix also keeps a name that starts with a digit usable as a variable. "mail pass"
    // becomes "TEST_MAIL_PASS" and "2nd" becomes "TEST_2ND".
    out.append("TEST_"sv);
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte >= 0x80) {
            // A character beyond ASCII, whatever its length, is one "_".
            out += '_';
            // Steps over the whole character; going byte by byte would give one "_" for each of
            // its bytes.
            at += base::decode_utf8(name, at).length;
            continue;
        }
        if (byte >= 'a' && byte <= 'z')
            out += char(byte - 32);
        else if ((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
            out += char(byte);
        else
            out += '_';
        ++at;
    }
}

std::string kept_value_variable(secrets::KeptKind kind, std::string_view name) {
    std::string out;
    append_kept_variable(out, kind, name);
    return out;
}

// Each name once, in the order of first use. The steps go in without the start step, which opens
// or launches and types nothing.
std::vector<std::string> kept_value_variables(const std::vector<Step>& steps) {
    std::vector<std::string> names;
    for (const Step& step : steps) {
        const auto reference = typed_reference(step);
        if (!reference) continue;
        std::string name = kept_value_variable(reference->kind, reference->name);
        if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

// Appends a single-quoted JavaScript string. A carriage return is dropped, so a Windows line end
// becomes just "\n"; a quote or a backslash gets a backslash before it, as in 'it\'s'. `text` must
// not be a view into `out`, whose buffer may move.
void append_quoted(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    // Written in place: at most two characters for each, and the quotes.
    out.resize_and_overwrite(at + 2 * text.size() + 2, [&](char* start, std::size_t) {
        char* w = start + at;
        *w++ = '\'';
        for (const char c : text) {
            switch (c) {
                case '\r':
                    break;
                case '\n':
                    *w++ = '\\';
                    *w++ = 'n';
                    break;
                case '\'':
                case '\\':
                    *w++ = '\\';
                    *w++ = c;
                    break;
                default:
                    *w++ = c;
            }
        }
        *w++ = '\'';
        // The length is only known now, as escapes add characters and carriage returns drop out;
        // it includes what stood in `out` before.
        return static_cast<std::size_t>(w - start);
    });
}

std::string js_quote(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

namespace {

// The element found on `base` ("page", or the box it lies within) by what
// it shows.
void append_found_on(std::string& out, std::string_view base, const Element& element, bool for_secret) {
    out.append(base);
    // `element.name` must be set, which append_locator has made sure of. A password field has no
    // ARIA role to be found by, and its name comes from a label or a placeholder, so both are
    // tried.
    if (for_secret) {
        out.append(".getByLabel("sv);
        append_quoted(out, *element.name);
        out.append(", { exact: true }).or("sv).append(base).append(".getByPlaceholder("sv);
        append_quoted(out, *element.name);
        out.append(", { exact: true }))"sv);
    } else if (element.role) {
        out.append(".getByRole("sv);
        append_quoted(out, *element.role);
        out.append(", { name: "sv);
        append_quoted(out, *element.name);
        out.append(", exact: true })"sv);
    } else {
        out.append(".getByText("sv);
        append_quoted(out, *element.name);
        out.append(", { exact: true })"sv);
    }
}

}  // namespace

void append_locator(std::string& out, const Element& element, bool for_secret) {
    // A selector on a data attribute goes before the name, and any other selector serves only when
    // there is no name.
    const bool by_name = element.name && (!element.selector || !element.selector->starts_with("[data-"));
    if (!by_name) {
        out.append("page.locator("sv);
        append_quoted(out, element.selector.value_or(""));
        out.push_back(')');
        return;
    }
    // The box is an element that has both the neighbouring text and the wanted element inside it.
    // The elements around such a box match as well, but come earlier in the document, so last()
    // steps in to the inner one. The element is then looked for again within the box, which is why
    // it is written twice.
    if (element.within) {
        std::string box = "page.locator('*').filter({ hasText: ";
        append_quoted(box, *element.within);
        box.append(" }).filter({ has: "sv);
        append_found_on(box, "page", element, for_secret);
        box.append(" }).last()"sv);
        append_found_on(out, box, element, for_secret);
    } else {
        append_found_on(out, "page", element, for_secret);
    }
    // Both sides count from zero, so the number goes over unchanged. It comes after the box and
    // picks among the matches inside it.
    if (element.nth) out.append(".nth("sv).append(std::to_string(*element.nth)).push_back(')');
}

std::string playwright_locator(const Element& element, bool for_secret) {
    std::string out;
    append_locator(out, element, for_secret);
    return out;
}

std::string playwright_test_text(const TestCase& test, std::string_view shown_path,
                                 std::span<const std::string> accepted_looks) {
    // The header goes first and the mark into its first line, the only one export_test reads back.
    // The path is flattened since a file name may hold a line break.
    std::vector<std::string> lines;
    lines.push_back(fmt::format("// {}{} ({}).", EXPORT_MARK, product, flat_comment(shown_path)));
    lines.push_back(fmt::format("// {}", again_line));
    const std::vector<std::string> variables = kept_value_variables(test.steps);
    if (!variables.empty()) {
        std::string names;
        for (const std::string& v : variables) names += (names.empty() ? "" : ", ") + v;
        lines.push_back(
            fmt::format("// It types what is kept out of the test: set {} where it runs.", flat_comment(names)));
    }
    lines.emplace_back("import { test, expect } from '@playwright/test';");
    lines.emplace_back("");
    // The accepted pictures of the desktop variant have this viewport, and a screenshot of another
    // size would not match them.
    lines.emplace_back("test.use({ viewport: { width: 1280, height: 800 } });");
    lines.emplace_back("");
    for (const std::string& line : description_lines(test.description, script_line_break))
        lines.push_back("// " + line);
    // The doubled braces are fmt's way to write single ones. The name is quoted as code, so a
    // quote or a line break in it cannot end the string.
    lines.push_back(fmt::format("test({}, async ({{ page }}) => {{", js_quote(test.name)));
    std::string out;
    // A rough guess that spares most of the regrowing; a longer text still fits.
    out.reserve(400 * (test.steps.size() + 10));
    for (const std::string& line : lines) out.append(line).push_back('\n');
    // Added only when the test does not open a page by itself, since Playwright begins each test
    // on a blank one.
    if (const std::optional<Step> start = test.start_step()) add_page_step(out, *start, accepted_looks);
    for (const Step& step : test.steps) add_page_step(out, step, accepted_looks);
    out += "});\n";
    return out;
}

namespace {

// A flow's reader refuses the controls, DEL and U+0080 to U+009F written as
// they are, and takes U+2028 and U+2029 for line breaks; a step's text
// typed with Windows line ends means only the line break, and a tab or a
// byte order mark stands inside quotes as it is.
constexpr base::QuoteRules flow_quote_rules{.controls = base::QuoteRules::Controls::Hex,
                                            .short_b_f = false,
                                            .escape_delete = true,
                                            .upper_hex = true,
                                            .escape_yaml_unprintable = true,
                                            .escape_byte_order_mark = false,
                                            .escape_tab = false,
                                            .drop_carriage_return = true};

}  // namespace

// Every text from the test that goes into a flow as a value is quoted, so that a colon, a "#" or a
// leading dash in it is not read as YAML.
std::string yaml_quote(std::string_view text) { return base::quoted_text(text, flow_quote_rules); }

// Maestro reads the text as a regular expression that has to match the whole of an element's text.
// The ".*" on both sides lets it be a part, and the backslashes take the meaning from its signs:
// "Total $5" becomes ".*Total \$5.*". The slash needs none here, as the pattern stands in a string
// and not between slashes.
std::string flow_text_pattern(std::string_view text) {
    static constexpr std::string_view special = "\\^$.*+?()[]{}|";
    std::string out = ".*";
    for (char c : text) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out + ".*";
}

// A flow has two parts: the settings, here the appId, and after "---" the list of steps. The
// comments stand before both, with the mark in the first line for export_test to find.
std::string maestro_flow(const TestCase& test, std::string_view shown_path) {
    std::vector<std::string> entries;
    entries.push_back(fmt::format("# {}{} ({}).", EXPORT_MARK, product, flat_comment(shown_path)));
    entries.push_back(fmt::format("# {}", again_line));
    const std::vector<std::string> variables = kept_value_variables(test.steps);
    if (!variables.empty()) {
        std::string arguments;
        // Gives the reader the arguments to run it with, such as "-e TEST_MAIL_PASS=…", where the
        // dots stand for the value to fill in.
        for (const std::string& v : variables)
            arguments += (arguments.empty() ? "" : " ") + fmt::format("-e {}=\u2026", v);
        entries.push_back(
            fmt::format("# It types what is kept out of the test: run it with {}.", flat_comment(arguments)));
    }
    // Broken at U+0085, U+2028 and U+2029 too, where some YAML readers end a line and would take
    // the rest of a comment for content.
    for (const std::string& line : description_lines(test.description, is_line_break)) entries.push_back("# " + line);
    entries.push_back("appId: " + yaml_quote(test.target.text));
    entries.emplace_back("---");
    // Lives outside the loop so that the entries share it: the first launch sets it to false,
    // whether that is the added start step or one of the test's own.
    bool first_launch = true;
    for (const Step& step : test.steps_with_start()) entries.push_back(flow_entry(step, test, first_launch));
    std::string out;
    for (const std::string& entry : entries) out += entry + "\n";
    return out;
}

base::Result<fs::path> export_test(const fs::path& project_folder, const TestCase& test, const fs::path& test_file,
                                   std::int64_t project_id) {
    const std::string relative = export_file_path(test);
    const fs::path destination = project_folder / relative;
    const std::optional<fs::path> inside = platform::lexically_below(project_folder, test_file);
    // Relative to the project where the test file lies below it, else the whole path. Forward
    // slashes keep the header the same whichever system wrote it.
    std::string shown = platform::path_text(inside && !inside->empty() ? *inside : test_file);
    std::ranges::replace(shown, '\\', '/');

    const bool web = test.target.kind != TargetKind::Android;
    // Fetched before the text is built, because a page step needs to know which looks have a
    // picture already.
    const auto pictures = web ? accepted_pictures(test, project_id) : std::vector<std::pair<std::string, fs::path>>{};
    std::vector<std::string> accepted;
    for (const auto& [id, _] : pictures) accepted.push_back(id);
    const std::string text = web ? playwright_test_text(test, shown, accepted) : maestro_flow(test, shown);

    // Comes before the look at the existing file, which would otherwise be read through a link.
    QM_TRY(refuse_links(project_folder, relative));
    // Only a file whose first line carries the mark is replaced. One that is empty, cannot be read
    // or has the mark further down counts as the user's own and is left alone.
    if (platform::names_anything(destination)) {
        const std::string foreign =
            fmt::format("{} is already there and was not exported from here: move it away first.", relative);
        auto existing = read_text_file(destination);
        if (!existing) return base::fail(foreign);
        const std::string_view first = std::string_view(*existing).substr(0, existing->find('\n'));
        if (existing->empty() || first.find(EXPORT_MARK) == std::string_view::npos) return base::fail(foreign);
    }
    // Checked above for the user's sake; the write itself is reached from
    // the project, so a link put on the way since leads nowhere outside.
    const platform::Root project = QM_TRY(platform::Root::held_folder(project_folder));
    // The folder for exports need not exist yet: the first export into a project makes it.
    const platform::AtomicWrite inside_project{.make_folders = true};
    QM_TRY(platform::write_file_atomically(project, destination, text, inside_project));

    // The test file is in place by now, so a failure from here on leaves it without some of its
    // pictures. It carries the mark, so the export can simply be repeated.
    if (!pictures.empty()) {
        // Playwright looks for a test's pictures in a folder named after the test file with
        // "-snapshots" added.
        const std::string snapshots = relative + "-snapshots";
        QM_TRY(refuse_links(project_folder, snapshots));
        const fs::path folder = project_folder / snapshots;
        for (const auto& [id, picture] : pictures) {
            const std::string bytes = QM_TRY(read_bytes(picture));
            // The folder was checked before the loop, but each picture is a path of its own and
            // may be a link. The ending "-linux" is the platform part of the name Playwright gives
            // a picture, so these serve runs on Linux.
            QM_TRY(refuse_links(project_folder, snapshots + "/" + id + "-linux.png"));
            QM_TRY(platform::write_file_atomically(project, folder / (id + "-linux.png"), bytes, inside_project));
        }
    }
    return destination;
}

}  // namespace uitest
