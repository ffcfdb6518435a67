// The rules behind what the panel's drawing shows: texts, the agent's state,
// the composer bar's fitting, windows of long lists.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/panel_views/panel_drawing.h"
#include "agent/setup/installed.h"
#include "base/text.h"
#include "base/utf8.h"

namespace agent {

// The order of the checks is the rule: an open CLI hides the phase, and a phase under way hides
// everything below it. Only an idle thread reaches the last test, where a connection, a session id
// or a single entry is enough for Ready. The third value is 1.0 only while a phase is under way.
AgentState agent_state(const ChatPanel& panel, const ChatThread& thread) {
    if (panel.cli()) return {"In its CLI", "muted.foreground", 0.5f};
    switch (thread.phase()) {
        case TurnPhase::Starting:
        case TurnPhase::Restoring:
            return {"Starting", "warning.background", 1.0f};
        case TurnPhase::Running:
        case TurnPhase::AgentTurn:
            return {"Working", "success.background", 1.0f};
        case TurnPhase::Idle:
            break;
    }
    if (thread.connection() || thread.acp_session_id() || !thread.entries().empty())
        return {"Ready", "success.background", 0.6f};
    return {"Idle", "muted.foreground", 0.5f};
}

// The index wraps at ten, so 13 takes the hue of entry 3; workspace_hues must keep at least ten
// entries. Its degrees are divided by 360 because Qt takes a hue from 0 to 1 here.
QColor workspace_dot_color(std::uint64_t color_index, bool dark) {
    const float hue = std::clamp(workspace_hues[color_index % 10] / 360.0f, 0.0f, 1.0f);
    return QColor::fromHslF(hue, 0.58f, dark ? 0.62f : 0.48f, 1.0f);
}

// The order is the priority: the first condition that holds gives the line, and nullopt means
// there is nothing to say. Times are measured against the `now` passed in, so a text with an
// elapsed time moves on only when the caller asks again.
std::optional<std::string> status_text(const ChatPanel& panel, const ChatThread& thread,
                                       std::optional<bool> agents_installed, runtime::Instant now) {
    // An unset value means it is not known yet and passes on; only a known false asks for an
    // install.
    if (agents_installed && !*agents_installed) return "Install one of the coding agents above to start a chat.";
    if (const auto& step = panel.preparing_step()) {
        // This ends the whole function: while a step is prepared in an empty thread, none of the
        // later messages show either.
        if (thread.entries().empty()) return std::nullopt;
        const auto& since = panel.preparing_since();
        if (!since) return *step;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *since).count();
        // A start later than `now` would give a negative time, so it counts as 0.
        return fmt::format("{} {}", *step, elapsed_label(std::max<std::int64_t>(seconds, 0)));
    }
    if (const auto& unsaved = thread.unsaved()) return fmt::format("Not saved yet ({}). Trying again\u2026", *unsaved);
    if (panel.shared_tabs_loading()) return "Reading the shared Chrome tabs\u2026";
    // A sign-in is a step of the start: one that never answers is told of
    // the same way, with Stop to end it.
    const std::optional<runtime::Instant> signing_in = thread.signing_in_since();
    // Only a sign-in outside a turn is told here; with a turn in progress the Starting branch
    // below speaks for it.
    if (signing_in && thread.turn().state.idle()) {
        const std::string& name = thread.agent().info.display_name;
        if (now - *signing_in < ChatThread::silent_start_limit) return fmt::format("Signing in to {}\u2026", name);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *signing_in).count();
        return fmt::format(
            "{} has not answered for {}. It may be waiting for a sign-in or a download, or be stuck; Stop ends it.",
            name, elapsed_label(seconds));
    }
    if (thread.phase() == TurnPhase::Starting) {
        const std::string& name = thread.agent().info.display_name;
        // A start that never answers (a sign-in step, a long download, a
        // deadlock) must not read as progress for good: the user is told
        // that Stop gets the chat out of it.
        const std::optional<runtime::Instant> since = thread.turn().state.started_at();
        // All three must hold: a known start time, no answer yet and the limit reached. Otherwise
        // the plain Starting line stands.
        if (since && thread.start_unanswered() && now - *since >= ChatThread::silent_start_limit) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *since).count();
            return fmt::format(
                "{} has not answered for {}. It may be waiting for a sign-in or a download, or be "
                "stuck; Stop ends it.",
                name, elapsed_label(seconds));
        }
        return fmt::format("Starting {}\u2026", name);
    }
    return std::nullopt;
}

// A toggle is on only for the exact text "true". Any other option must hold an OptionSelect, or
// std::get throws; a current value missing from its choices is shown raw.
std::string value_label(const AgentOption& option) {
    if (option.is_toggle()) return option.current == "true" ? "On" : "Off";
    for (const OptionChoice& choice : std::get<OptionSelect>(option.kind).choices)
        if (choice.value == option.current) return choice.name;
    return option.current;
}

QString option_icon(OptionCategory category) {
    switch (category) {
        case OptionCategory::Mode:
            return "icons/shield-check.svg";
        case OptionCategory::Model:
            return "icons/sparkles.svg";
        case OptionCategory::Effort:
            return "icons/brain.svg";
        case OptionCategory::Other:
            break;
    }
    return "icons/settings-2.svg";
}

// The pointer leads into the caller's vector, so it holds only until that vector changes or goes.
// Null means no option of the category.
const AgentOption* first_option(const std::vector<AgentOption>& options, OptionCategory category) {
    for (const AgentOption& option : options)
        if (option.category == category) return &option;
    return nullptr;
}

// Drops parts of the bar one by one until the estimate fits the width. With all five parts on, a
// model label of 10 characters, effort of 4, mode of 3, usage and no account, the estimate is 156
// + 79.6 + 73.2 + 76 + 58 + 64 = 506.8. At a width of 450 the short usage gives 468.8, then the
// short effort 419.2, which fits; account, mode and model stay.
BarFit fit_composer_bar(const BarFitInput& in) {
    BarFit fit;
    if (!in.width) return fit;
    // Counts characters, not bytes, so a label with accents is not taken for a wider one.
    auto chars = [](const std::string& text) { return static_cast<float>(base::utf8_char_count(text)); };
    auto estimate = [&]() -> float {
        // The label's share stops at 150, reached at 23 characters; a longer one costs no more.
        const float model = fit.model ? std::min(6.8f * chars(in.model_label), 150.0f) + 54.0f + 4.0f + 30.0f : 80.0f;
        float account = 0.0f;
        if (in.account_label) account = fit.account ? 6.4f * chars(*in.account_label) + 16.0f + 4.0f : 30.0f;
        float effort = 0.0f;
        if (in.effort_label) effort = fit.effort ? 6.4f * chars(*in.effort_label) + 50.0f + 4.0f : 30.0f;
        float mode = 0.0f;
        if (in.mode_label) mode = fit.mode ? 6.4f * chars(*in.mode_label) + 50.0f + 4.0f : 30.0f;
        const float usage = in.has_usage ? (fit.full_usage ? 76.0f : 38.0f) : 0.0f;
        float w = (model + account) + (effort + mode);
        w += usage;
        w += 58.0f;
        if (in.stop_and_send) w += 32.0f;
        w += 64.0f;
        return w;
    };
    // The order of sacrifice: the full usage goes first and the model's name last. A part without
    // a label costs nothing, so its step saves nothing and the loop goes on.
    bool* steps[] = {&fit.full_usage, &fit.effort, &fit.account, &fit.mode, &fit.model};
    for (bool* step : steps) {
        // The estimate reads the flags anew on each round. If it is still too wide after the last
        // step, the bar stays at its shortest form.
        if (*in.width >= estimate()) break;
        *step = false;
    }
    return fit;
}

// "fix it\r\nthen test" gives "fix it"; a text that starts with a line break gives an empty
// string.
std::string queued_line(std::string_view text) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return std::string(text);
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

// The latest child's title wins; without children it is the first line of the agent's text that is
// not blank.
std::optional<std::string> subagent_detail(const ToolEntry& entry) {
    if (!entry.children.empty()) return tool_display_title(entry.children.back().title);
    std::string_view rest = entry.agent_text;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // Without the npos case, nl + 1 would wrap to 0 and a blank last line would be read again
        // without end.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        std::string_view trimmed = base::trim_unicode_space(line);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

// A finished entry still counts as running while a direct child is open; deeper levels are not
// looked at.
bool subagent_running(const ToolEntry& entry) {
    auto open = [](ToolStatus s) { return s == ToolStatus::Pending || s == ToolStatus::Running; };
    if (open(entry.status)) return true;
    return std::ranges::any_of(entry.children, [&](const ToolEntry& c) { return open(c.status); });
}

// A missing currency is taken as dollars: 1.5 gives "$1.50", and with "EUR" it gives "1.50 EUR".
std::string cost_text(double cost, const std::optional<std::string>& currency) {
    if (!currency || *currency == "USD") return fmt::format("${:.2f}", cost);
    return fmt::format("{:.2f} {}", cost, *currency);
}

// A size of zero gives no ratio instead of a division by zero, and a count past the size is held
// at 1.
std::optional<float> context_ratio(const store::SessionUsage& usage) {
    if (!usage.context || usage.context->size == 0) return std::nullopt;
    return std::min(static_cast<float>(usage.context->used) / static_cast<float>(usage.context->size), 1.0f);
}

// Each part adds a line only when it has something to tell, so the result can be empty. The
// percentage is cut to a whole number and, unlike context_ratio, not capped: 250000 of 200000
// reads "250k of 200k tokens (125%)".
std::string usage_tooltip(const store::SessionUsage& u) {
    std::vector<std::string> lines;
    if (u.context && u.context->size != 0)
        lines.push_back(fmt::format("Context: {} of {} tokens ({}%)", compact_count(u.context->used),
                                    compact_count(u.context->size),
                                    // An agent may claim any count: the share is worked out without wrapping.
                                    static_cast<std::uint64_t>(static_cast<double>(u.context->used) * 100.0 /
                                                               static_cast<double>(u.context->size))));
    if (u.input_tokens != 0 || u.output_tokens != 0) {
        std::string line =
            fmt::format("This chat: {} in, {} out", compact_count(u.input_tokens), compact_count(u.output_tokens));
        if (u.cached_tokens != 0) line += fmt::format(" ({} cached)", compact_count(u.cached_tokens));
        lines.push_back(std::move(line));
    }
    if (u.cost > 0) lines.push_back(fmt::format("Cost so far: {}", cost_text(u.cost, u.currency)));
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// The match is exact, and one id changes on the way: "antigravity" becomes "agy". The views
// returned are of literals, so they outlive the argument.
std::optional<std::string_view> supported_agent_id(std::string_view id) {
    if (id == "claude") return "claude";
    if (id == "codex") return "codex";
    if (id == "gemini") return "gemini";
    if (id == "antigravity") return "agy";
    if (id == "cline") return "cline";
    return std::nullopt;
}

// Below 1000 the count is exact; above, one decimal is kept unless it is zero: 2000 gives "2k",
// 12345 gives "12.3k" and 1250, a tie, gives "1.2k".
std::string compact_count(std::uint64_t count) {
    auto scaled = [](std::uint64_t n, double unit, const char* suffix) {
        // fmt writes the exact stored value rounded to the nearest tenth, a tie to the even digit.
        std::string text = fmt::format("{:.1f}", static_cast<double>(n) / unit);
        if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
        return text + suffix;
    };
    if (count < 1000) return fmt::format("{}", count);
    if (count < 1000000) return scaled(count, 1e3, "k");
    if (count < 1000000000) return scaled(count, 1e6, "M");
    return scaled(count, 1e9, "B");
}

}  // namespace agent
