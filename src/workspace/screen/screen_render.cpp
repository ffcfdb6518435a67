/*
 * Turns the screen's state into the values its drawing needs. tab_inputs gathers that state into a
 * plain TabInputs, and result_tab_lists decides from it alone which tabs stand on the strip and
 * which tools go into the menu. The tabs' labels can then feed strip_estimate, whose result
 * strip_compact compares with the measured room. The remaining functions size the chat column and
 * shorten titles.
 */
#include "workspace/screen/screen_render.h"

#include <algorithm>

#include "base/utf8.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

bool holds(const std::vector<ContextTab>& list, ContextTab tool) { return std::ranges::find(list, tool) != list.end(); }
bool holds(const std::vector<ResultTab>& list, ResultTab tab) { return std::ranges::find(list, tab) != list.end(); }

}  // namespace

TabLists result_tab_lists(const TabInputs& in) {
    TabLists out;
    const std::optional<ResultTab> front = in.front ? std::optional<ResultTab>(tab_of(*in.front)) : std::nullopt;
    // Files counts as relevant whatever the flags say; another tool without a flag in the list
    // does not.
    const auto relevant = [&](ContextTab tool) {
        const auto i = static_cast<std::size_t>(tool);
        return tool == ContextTab::Files || (i < in.relevant.size() && in.relevant[i]);
    };
    const auto is_front = [&](ResultTab tab) { return front == tab; };

    // Being in front overrides both missing relevance and the hidden list, but not `enabled`. An
    // enabled Changes tool left out here goes into the menu further down.
    if (holds(in.enabled, ContextTab::Changes) && (relevant(ContextTab::Changes) || is_front(ResultTab::Changes)) &&
        (!holds(in.hidden, ResultTab::Changes) || is_front(ResultTab::Changes)))
        out.tabs.push_back(ResultTab::Changes);
    if (holds(in.enabled, ContextTab::Browser) || holds(in.enabled, ContextTab::Devices)) {
        // Browser and Devices share the one Preview tab, so hiding it leaves a single menu entry.
        // With `preview` set to Devices but only Browser enabled, that entry is Browser.
        if (holds(in.hidden, ResultTab::Preview) && !is_front(ResultTab::Preview)) {
            out.more.push_back(holds(in.enabled, in.preview)            ? in.preview
                               : holds(in.enabled, ContextTab::Browser) ? ContextTab::Browser
                                                                        : ContextTab::Devices);
        } else {
            out.tabs.push_back(ResultTab::Preview);
        }
    }
    if (holds(in.enabled, ContextTab::Terminal)) {
        if (holds(in.hidden, ResultTab::Terminal) && !is_front(ResultTab::Terminal))
            out.more.push_back(ContextTab::Terminal);
        else
            out.tabs.push_back(ResultTab::Terminal);
    }
    // A disabled Files tool keeps its tab while it is in front or its panel is busy, but gets no
    // menu entry if the tab is hidden.
    if (holds(in.enabled, ContextTab::Files) || is_front(ResultTab::Files) || in.files_panel_busy) {
        if (holds(in.hidden, ResultTab::Files) && !is_front(ResultTab::Files)) {
            if (holds(in.enabled, ContextTab::Files)) out.more.push_back(ContextTab::Files);
        } else {
            out.tabs.push_back(ResultTab::Files);
        }
    }
    for (ContextTab tool : in.added)
        if (holds(in.enabled, tool) && tool != ContextTab::Logcat) out.tabs.push_back(tool_tab(tool));
    // Gives the open pane's tool a tab when no rule above has placed one.
    if (front && tab_tool(*front) && !holds(out.tabs, *front)) out.tabs.push_back(*front);
    for (ContextTab tool : in.enabled)
        if ((tool == ContextTab::Pulls || tool == ContextTab::Runs || tool == ContextTab::Tests) &&
            !holds(out.tabs, tool_tab(tool)))
            out.more.push_back(tool);
    if (holds(in.enabled, ContextTab::Changes) && !holds(out.tabs, ResultTab::Changes))
        out.more.push_back(ContextTab::Changes);
    // Relevant tools come first and each group keeps its order: Terminal (not relevant), Files
    // becomes Files, Terminal.
    std::ranges::stable_sort(out.more, [&](ContextTab a, ContextTab b) { return relevant(a) && !relevant(b); });
    return out;
}

TabInputs tab_inputs(const WorkspaceScreen& screen, const runtime::App& app) {
    TabInputs in;
    in.enabled = screen.enabled_tools(app);
    in.hidden = screen.hidden_tabs;
    in.added = screen.result_tabs;
    in.preview = screen.preview;
    if (screen.context_panel_open) in.front = screen.context_tab;
    // The position is the tool's enumerator value, which is how result_tab_lists looks the flag
    // up.
    for (std::uint8_t i = 0; i < tool_count; ++i)
        in.relevant.push_back(screen.tool_relevant(static_cast<ContextTab>(i)));
    in.files_panel_busy = screen.files_panel && !screen.files_panel->open_files(app).empty();
    return in;
}

std::string_view tool_label(ContextTab tool) {
    // Indexed by enumerator value without a bounds check, so the order must follow ContextTab; a
    // new tool needs an entry here and in tool_icon.
    static constexpr std::string_view labels[] = {"Files",   "Git", "PRs",   "Terminal", "Browser",
                                                  "Devices", "Run", "Tests", "Logcat"};
    return labels[static_cast<std::size_t>(tool)];
}

QString tool_icon(ContextTab tool) {
    static const QString icons[] = {QStringLiteral("icons/files.svg"),
                                    QStringLiteral("icons/git-branch.svg"),
                                    QStringLiteral("icons/git-pull-request.svg"),
                                    QStringLiteral("icons/terminal.svg"),
                                    QStringLiteral("icons/globe.svg"),
                                    QStringLiteral("icons/tablet-smartphone.svg"),
                                    QStringLiteral("icons/play.svg"),
                                    QStringLiteral("icons/flask-conical.svg"),
                                    QStringLiteral("icons/scroll-text.svg")};
    return icons[static_cast<std::size_t>(tool)];
}

std::string tab_label(ResultTab tab, std::uint32_t changes) {
    switch (tab) {
        case ResultTab::Changes:
            return changes == 0 ? std::string("Git") : "Git " + std::to_string(changes);
        case ResultTab::Preview:
            return "Preview";
        case ResultTab::Terminal:
            return "Terminal";
        case ResultTab::Files:
            return "Files";
    }
    if (auto tool = tab_tool(tab)) return std::string(tool_label(*tool));
    return {};
}

// "Git" and "Files" with the menu button: 42.8 + 58 for the labels, 4 for the gap, 16 and 32 make
// 152.8.
float strip_estimate(const std::vector<std::string>& labels, bool more_button, bool preview_switch) {
    float total = 0;
    for (const std::string& label : labels) total += float(base::utf8_char_count(label)) * 7.6f + 20.0f;
    total += 4.0f * float(labels.empty() ? 0 : labels.size() - 1);
    total += 16.0f;
    if (more_button) total += 32.0f;
    if (preview_switch) total += 156.0f;
    return total;
}

// The room is brought to a 16-pixel rem first: 300 pixels at a rem of 20 count as 240, so an
// estimate of 250 is compact. An unmeasured room never is.
bool strip_compact(float estimate, std::optional<float> room, float rem) {
    return room && estimate > *room * 16.0f / rem;
}

float min_chat_width(float window_width) { return std::min(0.45f * window_width, 380.0f); }

float chat_width(float window_width, float rem, std::optional<float> share) {
    const float floor = min_chat_width(window_width);
    if (share) return std::max(*share * window_width, floor);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. At a rem of 16, a 1000-pixel window gives 400 and a 2000-pixel one is capped at
    // 640.
    return std::clamp(0.4f * window_width, floor, std::max(40.0f * rem, floor));
}

std::string away_label(std::string_view title) {
    // Counts characters, not bytes. A title of 33 is cut to 31 plus the ellipsis, so the result
    // stays within 32.
    if (base::utf8_char_count(title) <= 32) return std::string(title);
    return std::string(base::first_chars(title, 31)) + "\u2026";
}

}  // namespace workspace
