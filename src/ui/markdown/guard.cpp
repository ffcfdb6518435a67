/*
 * Decides whether a Markdown text may be drawn as it is and builds the fenced plain-text form when
 * it may not. safe_markdown tests in order: already a fallback, too long, too deep, then the trial
 * parse of markdown_parses. Verdicts of that parse are kept by hash in one process-wide table;
 * set_trial_parse swaps the parser and empties the table. The lock covers the table and the parser
 * pointer but not the parse, so parses can run side by side.
 */
#include "ui/markdown/guard.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>

#include "base/checked_build.h"
#include "base/log.h"
#include "base/siphash.h"
#include "kit/markdown/parse.h"
#include "runtime/queue.h"
#include "ui/markdown/checked_view.h"
#include "ui/markdown/nesting.h"

#ifdef QM_CHECKED_BUILD
#include <sanitizer/common_interface_defs.h>
#endif

namespace ui {
namespace {

thread_local bool t_quiet = false;

// SipHash-2-4: keyed, so that texts from outside cannot aim at one bucket.
class KeyedHash {
public:
    // Each 64-bit half of the key is built from two 32-bit draws, so hashes differ from run to run
    // and mean nothing outside the process.
    KeyedHash() {
        std::random_device random;
        m_k0 = (std::uint64_t{random()} << 32) ^ random();
        m_k1 = (std::uint64_t{random()} << 32) ^ random();
    }

    std::uint64_t operator()(std::string_view bytes) const {
        return base::siphash<2, 4>(m_k0, m_k1, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }

private:
    std::uint64_t m_k0 = 0;
    std::uint64_t m_k1 = 0;
};

// The kit's parser under its own limits; it knows no frontmatter.
base::Result<void> default_trial_parse(std::string_view text, bool /*frontmatter*/) {
    return kit::markdown::trial_parse(text);
}

// One table for the process: created on first use, never destroyed, so that
// a guard running on a background thread at exit finds it still there.
struct VerdictCache {
    std::mutex lock;
    KeyedHash hash;
    std::unordered_map<std::uint64_t, bool> verdicts;
    // Shared, so that a parse under way keeps its function alive when set_trial_parse replaces it.
    std::shared_ptr<const TrialParse> parse;
};

VerdictCache& cache() {
    static auto* instance = new VerdictCache;
    return *instance;
}

bool trial_parse(const TrialParse& parse, std::string_view text, bool frontmatter) {
    struct Quiet {
        // The earlier value is put back rather than false, so a nested trial parse does not end
        // the quiet of the outer one.
        bool was = t_quiet;
        Quiet() { t_quiet = true; }
        ~Quiet() { t_quiet = was; }
    } quiet;
    try {
        return parse ? parse(text, frontmatter).has_value() : default_trial_parse(text, frontmatter).has_value();
    } catch (...) {
        return false;
    }
}

void whole_check_here(std::size_t bytes, const char* what) {
    if (bytes <= whole_check_bytes || !runtime::detail::on_foreground_thread()) return;
#ifdef QM_CHECKED_BUILD
    QM_ERROR(
        "bug: {} of a Markdown text of {} bytes on the UI thread, which holds the frame for the whole text; its view "
        "checks it a step a frame (ui::checked_markdown); the stack below names the caller; stopping",
        what, bytes);
    // abort() runs no cleanup, so the log is flushed first.
    base::log::flush();
    __sanitizer_print_stack_trace();
    std::abort();
#else
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        QM_ERROR("bug: {} of a Markdown text of {} bytes on the UI thread; the window waits until it is done", what,
                 bytes);
#endif
}

// The body is cut on a character boundary so the fallback stays UTF-8.
std::size_t cut_position(std::string_view text) {
    // text[cut] is the first byte left out; while it is a UTF-8 continuation byte the cut moves
    // back. A three-byte character starting at 32767 moves it from 32768 to 32767.
    std::size_t cut = std::min(text.size(), fallback_body_limit);
    while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace

std::string markdown_fallback(std::string_view notice, std::string_view text) {
    const std::size_t cut = cut_position(text);
    const std::string_view body = text.substr(0, cut);
    // One backtick longer than the longest run in the body, and at least three: a run of 3 gives a
    // fence of 4, no backticks give 3.
    const std::string fence(std::max<std::size_t>(3, longest_backtick_run(body) + 1), '`');
    std::string out;
    out.reserve(notice.size() + body.size() + 2 * fence.size() + 16);
    out.append(notice);
    out.append("\n\n");
    out.append(fence);
    out.push_back('\n');
    out.append(body);
    if (cut < text.size()) out.append("\n\u2026");
    out.push_back('\n');
    out.append(fence);
    out.push_back('\n');
    return out;
}

bool is_markdown_fallback(std::string_view text) {
    std::size_t at;
    if (text.starts_with(depth_notice)) {
        at = depth_notice.size();
    } else if (text.starts_with(parse_notice)) {
        at = parse_notice.size();
    } else if (text.starts_with(size_notice)) {
        at = size_notice.size();
    } else {
        return false;
    }
    while (at < text.size() && text[at] == ' ') ++at;
    // Blanks after the notice are skipped first because hard_breaks adds two there.
    if (text.substr(at, 2) != "\n\n") return false;
    at += 2;
    std::size_t fence = 0;
    while (at + fence < text.size() && text[at + fence] == '`') ++fence;
    if (fence < 3 || at + fence >= text.size() || text[at + fence] != '\n') return false;
    const std::size_t body_start = at + fence + 1;
    // The end: a line feed, the same fence and a final line feed.
    if (text.size() < body_start + fence + 2) return false;
    // The closing fence starts here, its own length and one line feed before the end. The size
    // test above keeps the subtraction from wrapping below zero.
    const std::size_t closing = text.size() - fence - 1;
    if (text.back() != '\n' || text[closing - 1] != '\n') return false;
    if (text.substr(closing, fence).find_first_not_of('`') != std::string_view::npos) return false;
    if (closing <= body_start) return false;
    // A run as long as the fence could close it early and let the rest be drawn as Markdown.
    return longest_backtick_run(text.substr(body_start, closing - body_start)) < fence;
}

SafeMarkdown safe_markdown(std::string_view text) {
    // Comes first so that a fallback is not wrapped in a second notice and fence.
    if (is_markdown_fallback(text)) return SafeMarkdown(text);
    // The parser refuses a text past its size limit whatever it holds; the
    // depth scan and the trial parse of one would hold the UI thread for
    // seconds and say no more.
    if (text.size() > kit::markdown::Limits{}.max_bytes) return SafeMarkdown(markdown_fallback(size_notice, text));
    whole_check_here(text.size(), "the whole check");
    if (markdown_too_deep(text)) return SafeMarkdown(markdown_fallback(depth_notice, text));
    if (markdown_parses(text)) return SafeMarkdown(text);
    return SafeMarkdown(markdown_fallback(parse_notice, text));
}

bool markdown_parses(std::string_view text) {
    whole_check_here(text.size(), "the trial parse");
    auto& c = cache();
    const std::uint64_t key = c.hash(text);
    std::shared_ptr<const TrialParse> parse;
    {
        std::lock_guard guard(c.lock);
        if (auto found = c.verdicts.find(key); found != c.verdicts.end()) return found->second;
        parse = c.parse;
    }
    static const TrialParse none;
    const TrialParse& run = parse ? *parse : none;
    bool verdict = trial_parse(run, text, false);
    // A text opening with "---" is parsed a second time with frontmatter asked for, and both runs
    // must succeed for a true verdict.
    if (verdict && text.size() >= 3 && text.starts_with("---")) verdict = trial_parse(run, text, true);
    std::lock_guard guard(c.lock);
    // A full table is emptied whole: with 2048 verdicts held, the next store leaves one.
    if (c.verdicts.size() >= verdict_cache_limit) c.verdicts.clear();
    c.verdicts.insert_or_assign(key, verdict);
    return verdict;
}

void set_trial_parse(TrialParse parse) {
    auto& c = cache();
    std::lock_guard guard(c.lock);
    c.parse = parse ? std::make_shared<const TrialParse>(std::move(parse)) : nullptr;
    c.verdicts.clear();
}

std::size_t markdown_verdict_count() {
    auto& c = cache();
    std::lock_guard guard(c.lock);
    return c.verdicts.size();
}

bool markdown_quiet() { return t_quiet; }

bool whole_check_stops() {
#ifdef QM_CHECKED_BUILD
    return true;
#else
    return false;
#endif
}

}  // namespace ui
