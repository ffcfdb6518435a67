#pragma once

// The guard every Markdown text passes before a Markdown view draws it. Text
// from agents, repositories and files may nest too deeply or fail to parse;
// such a text is shown as a short notice followed by the text in a fenced
// block, so the user always sees the content.
//
//   auto shown = ui::safe_markdown(reply);  // the reply itself, or the fallback
//
// Safe to call from any thread: the verdict cache sits behind one
// process-wide lock that is never held during a parse.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace ui {

inline constexpr std::string_view depth_notice =
    "*This text nests too deeply to be shown formatted. Here it is as plain text.*";
inline constexpr std::string_view parse_notice = "*This text could not be read as Markdown. Here it is as plain text.*";
// A text past the parser's size limit is not one that failed to read: it is
// said for what it is.
inline constexpr std::string_view size_notice =
    "*This text is too long to be shown formatted. Here is its start as plain text; the whole text is kept.*";
// The fallback shows at most this much of the text.
inline constexpr std::size_t fallback_body_limit = 32768;
inline constexpr std::size_t verdict_cache_limit = 2048;

// What safe_markdown hands on: a view of its input when the input may be
// shown as it is (nothing copied), or a new fallback text.
class SafeMarkdown {
public:
    explicit SafeMarkdown(std::string_view original) : m_text(original) {}
    explicit SafeMarkdown(std::string fallback) : m_text(std::move(fallback)) {}
    std::string_view text() const {
        if (auto* view = std::get_if<std::string_view>(&m_text)) return *view;
        return std::get<std::string>(m_text);
    }
    bool is_fallback() const { return std::holds_alternative<std::string>(m_text); }
    operator std::string_view() const { return text(); }

private:
    std::variant<std::string_view, std::string> m_text;
};

// The input when it may be shown as Markdown or already is a fallback text;
// otherwise the notice with the text in a fenced block. The result may view
// `text`, which must outlive it.
//
// On the window's thread a text longer than one parse step is a bug: its
// whole check would hold the frame for as long as the text is long, and its
// view checks it a step a frame (`checked_markdown`). The sanitizer build
// stops there with the caller's stack; a release build logs it once and
// checks the text.
SafeMarkdown safe_markdown(std::string_view text);

// The cached trial parse: whether parsing the text completes without a fault.
// The same bug as above on the window's thread.
bool markdown_parses(std::string_view text);

// Whether a whole check on the window's thread stops the program in this
// build.
bool whole_check_stops();

// Whether the text is a fallback text that safe_markdown made, which passes
// through it again unchanged.
bool is_markdown_fallback(std::string_view text);

// The fallback text: the notice, then the text (cut to 32 KiB on a character
// boundary, "…" marking the cut) in a fence longer than any backtick run in it.
std::string markdown_fallback(std::string_view notice, std::string_view text);

// One run of the Markdown parser over a text: success when it completes,
// whether or not the text is well formed; an error or an exception when the
// parser fails on it. Frontmatter is recognised only when asked.
using TrialParse = std::function<base::Result<void>(std::string_view text, bool frontmatter)>;

// Replaces the trial parse (the kit's parser by default); an empty function
// restores the default. Clears the verdict cache, whose verdicts came from
// the previous parser. For the program's start and for tests.
void set_trial_parse(TrialParse parse);

// The verdicts cached now.
std::size_t markdown_verdict_count();

// Set on a thread while it runs a trial parse, so that the crash report
// stays quiet about a fault that the guard catches.
bool markdown_quiet();

}  // namespace ui
