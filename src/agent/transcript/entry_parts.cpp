/*
 * Supplies the shared building blocks of transcript rows: the one-line step header, labels and
 * icons for tool calls, rows for plan items and subagent steps, and the tests that sort entries
 * into steps and runs. The functions keep no state; each works from the entry it is given and
 * takes its colours from the theme. run_summary turns a tally of call kinds into one sentence
 * through verb_and_noun, and find_tool_run defers to group_range so that drawing and measuring
 * agree on where a run ends.
 */
#include "agent/transcript/entry_parts.h"

#include <algorithm>

#include <fmt/format.h>

#include "agent/thread/chat_thread.h"
#include "base/text.h"
#include "kit/theme.h"
#include "ui/loader.h"

namespace agent::entry_view {

std::string element_id(std::string_view name, std::uint64_t n) { return fmt::format("{}-{}", name, n); }

QColor faded(QColor color, float factor) {
    // The clamp keeps a factor above 1 from pushing the alpha out of the range 0 to 1.
    color.setAlphaF(std::clamp(static_cast<float>(color.alphaF()) * factor, 0.0f, 1.0f));
    return color;
}

gui::Element step_line(StepLine line, gui::Window&, runtime::App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element row = gui::div()
                           .id(line.id)
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.375))
                           .py(gui::rem(0.125))
                           .max_w(gui::full())
                           .min_w(gui::px(0))
                           .text_sm()
                           .text_color(muted)
                           .group("step-line");
    if (line.expandable) row.cursor_pointer().hover(gui::PaintStyle{}.text_colored(kit::color(app, "foreground")));
    row.child(gui::div().flex_none().flex_row().items_center().child(std::move(line.leading)));
    // The zero least width and shrink() let a long label be cut short, while the leading mark,
    // right label and chevron are flex_none and keep their size.
    row.child(gui::div()
                  .id(line.id + "-label")
                  .min_w(gui::px(0))
                  .shrink()
                  .whitespace_nowrap()
                  .truncate()
                  .child(std::move(line.label)));
    if (line.right_label)
        row.child(gui::div().id(line.id + "-right").flex_none().text_xs().whitespace_nowrap().child(*line.right_label));
    if (line.expandable) {
        gui::Element chevron = gui::svg(line.open ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                                   .id(line.id + "-chevron")
                                   .size(gui::rem(0.75))
                                   .text_color(muted);
        gui::Element holder = gui::div().flex_none().child(std::move(chevron));
        // A closed step shows its chevron only while the pointer is over the row, through the
        // group name "step-line" set on the row above; an open step always shows it.
        if (!line.open) holder.invisible().group_hover("step-line", gui::PaintStyle{}.visible());
        row.child(std::move(holder));
    }
    return row;
}

std::string tool_label(std::string_view title) {
    if (title.size() < 5 || !title.starts_with("mcp__")) return std::string(title);
    const std::string_view rest = title.substr(5);
    // Splits at the first "__" after the prefix: "mcp__files__read_file" leaves "files__read_file"
    // and reads as "read file · files". With no second separator the title is returned whole.
    const std::size_t split = rest.find("__");
    if (split == std::string_view::npos) return std::string(title);
    std::string tool(rest.substr(split + 2));
    std::replace(tool.begin(), tool.end(), '_', ' ');
    return fmt::format("{} \u00b7 {}", tool, rest.substr(0, split));
}

std::string tool_label(const ToolEntry& tool) { return tool_label(tool.title); }

bool tool_open(const ToolEntry& tool) {
    return tool.status == ToolStatus::Pending || tool.status == ToolStatus::Running;
}

bool is_subagent(const ToolEntry& tool) { return is_subagent_call(tool); }

bool tool_like(const ThreadEntry& entry) {
    return std::holds_alternative<ToolCallEntry>(entry) || std::holds_alternative<ThoughtEntry>(entry);
}

// This decides both whether a header can be clicked and whether for_each_chat_text offers the
// call's texts, so a new kind of detail has to be counted here to be reachable.
bool has_details(const ToolEntry& tool) {
    return !base::is_blank(tool.output) || !tool.diffs.empty() || is_subagent(tool) || !tool.images.empty();
}

std::optional<std::string> tool_right_label(const ToolEntry& tool) {
    // The first case that applies wins: diffs, then subagent steps, images, a non-zero exit code
    // and last a plain failure. Two diffs of +3 −1 and +9 −0 give "+12 −1", even when the call
    // failed.
    if (!tool.diffs.empty()) {
        std::uint64_t added = 0;
        std::uint64_t removed = 0;
        for (const FileDiff& diff : tool.diffs) {
            added += diff.added;
            removed += diff.removed;
        }
        return fmt::format("+{} \u2212{}", added, removed);
    }
    if (is_subagent(tool)) {
        const std::size_t n = tool.children.size();
        return n == 1 ? std::string("1 step") : fmt::format("{} steps", n);
    }
    if (!tool.images.empty()) {
        const std::size_t n = tool.images.size();
        return n == 1 ? std::string("1 image") : fmt::format("{} images", n);
    }
    if (tool.exit_code && *tool.exit_code != 0) return fmt::format("exit {}", *tool.exit_code);
    if (tool.status == ToolStatus::Failed) return std::string("failed");
    return std::nullopt;
}

QString kind_icon(const ToolEntry& tool) {
    if (!tool.children.empty() || !tool.agent_text.empty()) return "icons/bot.svg";
    switch (tool.kind) {
        case ToolKind::Read:
            return "icons/file.svg";
        case ToolKind::Edit:
            return "icons/square-pen.svg";
        case ToolKind::Delete:
            return "icons/delete.svg";
        case ToolKind::Move:
            return "icons/arrow-right.svg";
        case ToolKind::Search:
            return "icons/search.svg";
        case ToolKind::Execute:
            return "icons/terminal.svg";
        case ToolKind::Think:
            return "icons/brain.svg";
        case ToolKind::Fetch:
            return "icons/globe.svg";
        case ToolKind::Other:
            break;
    }
    return "icons/zap.svg";
}

gui::Element tool_status_icon(const ToolEntry& tool, const std::string& loader_id, gui::Window& window,
                              runtime::App& app) {
    // Pending calls get the loader too, as tool_open counts them with the running ones.
    if (tool_open(tool)) return ui::Loader{.id = loader_id}.render(window, app);
    const QColor colour =
        tool.status == ToolStatus::Failed ? kit::color(app, "danger.background") : kit::color(app, "muted.foreground");
    return gui::svg(kind_icon(tool)).size(gui::rem(0.875)).text_color(colour);
}

bool subagent_busy(const ToolEntry& tool, std::chrono::steady_clock::time_point now) {
    if (tool_open(tool)) return true;
    // The call itself may have ended while a step of its subagent is still open, so the children
    // are asked as well.
    if (std::any_of(tool.children.begin(), tool.children.end(), [](const ToolEntry& c) { return tool_open(c); }))
        return true;
    // Covers the pause between two steps: with a quiet span of 10 seconds, a call recorded 4
    // seconds ago is busy and one recorded 12 seconds ago is not. Without a recorded time the
    // answer is no.
    return tool.recorded_at && now - *tool.recorded_at < subagent_quiet;
}

gui::Element child_tool_row(const ToolEntry& tool, const std::string& loader_id, gui::Window& window,
                            runtime::App& app) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.375))
        .text_xs()
        .text_color(kit::color(app, "muted.foreground"))
        .child(gui::div().flex_none().child(tool_status_icon(tool, loader_id, window, app)))
        .child(gui::div().min_w(gui::px(0)).shrink().whitespace_nowrap().truncate().child(tool_label(tool)));
}

gui::Element plan_item_row(const PlanItem& item, gui::Window&, runtime::App& app) {
    QString icon = "icons/circle.svg";
    QColor colour = kit::color(app, "muted.foreground");
    const bool done = item.status == "completed";
    if (item.status == "in_progress") {
        icon = "icons/loader-circle.svg";
        colour = kit::color(app, "info.background");
    } else if (done) {
        icon = "icons/circle-check.svg";
        colour = kit::color(app, "success.background");
    }
    gui::Element row = gui::div().flex_row().items_start().gap(gui::rem(0.5)).text_sm();
    if (done) row.text_color(kit::color(app, "muted.foreground")).line_through();
    return row
        .child(
            gui::div().flex_none().pt(gui::rem(0.125)).child(gui::svg(icon).size(gui::rem(0.875)).text_color(colour)))
        .child(gui::div().flex_1().min_w(gui::px(0)).child(item.content));
}

bool groupable(const ThreadEntry& entry) {
    if (std::holds_alternative<ToolCallEntry>(entry) || std::holds_alternative<ThoughtEntry>(entry)) return true;
    // A blank message draws nothing, so it must not split a run of calls in two.
    if (const auto* agent = std::get_if<AgentMessageEntry>(&entry)) return base::is_blank(agent->text);
    return false;
}

std::optional<std::pair<std::size_t, std::size_t>> find_tool_run(const std::vector<ThreadEntry>& entries,
                                                                 std::size_t index) {
    // The thread measures rows by the same runs.
    return group_range(entries, index);
}

namespace {

std::pair<std::string_view, std::string_view> verb_and_noun(int key) {
    // The key is either RunTally::subagent or a ToolKind as an int, so the subagent value is
    // tested before the cast.
    if (key == RunTally::subagent) return {"ran", "subagent"};
    switch (ToolKind(key)) {
        case ToolKind::Read:
            return {"read", "file"};
        case ToolKind::Edit:
        case ToolKind::Delete:
        case ToolKind::Move:
            return {"edited", "file"};
        case ToolKind::Search:
            return {"searched", "time"};
        case ToolKind::Execute:
            return {"ran", "command"};
        case ToolKind::Fetch:
            return {"fetched", "page"};
        case ToolKind::Think:
        case ToolKind::Other:
            break;
    }
    return {"used", "tool"};
}

}  // namespace

std::string run_summary(const RunTally& tally) {
    struct Counter {
        std::string_view verb;
        std::string_view noun;
        std::size_t count = 0;
    };
    // The kinds come in the order each first came, so the verbs do too.
    std::vector<Counter> counters;
    for (const auto& [key, count] : tally.kinds) {
        const auto [verb, noun] = verb_and_noun(key);
        // Kinds with the same verb share one counter: three reads, one edit and one delete become
        // "Read 3 files, edited 2 files".
        auto found = std::find_if(counters.begin(), counters.end(), [&](const Counter& c) { return c.verb == verb; });
        if (found == counters.end())
            counters.push_back({verb, noun, count});
        else
            found->count += count;
    }
    std::string text;
    for (const Counter& c : counters) {
        if (!text.empty()) text += ", ";
        // Searches are counted as occasions and need their own wording, "searched once" or
        // "searched 4 times"; the other nouns take a plain "s".
        if (c.noun == "time")
            text += c.count == 1 ? fmt::format("{} once", c.verb) : fmt::format("{} {} times", c.verb, c.count);
        else
            text += c.count == 1 ? fmt::format("{} 1 {}", c.verb, c.noun)
                                 : fmt::format("{} {} {}s", c.verb, c.count, c.noun);
    }
    // Every verb starts with an ASCII letter.
    if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string run_summary(const std::vector<const ToolEntry*>& tools) {
    RunTally tally;
    for (const ToolEntry* tool : tools) tally.count(*tool);
    return run_summary(tally);
}

}  // namespace agent::entry_view
