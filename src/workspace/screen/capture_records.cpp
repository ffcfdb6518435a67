/*
 * Turns a capture record into snippet attachments and hands them to the screen's chat. A single
 * capture becomes at most one snippet, while a list gives one for each item that has content. Both
 * paths go through the same helper, which frames the content when the record names a web source.
 * The browser subscription fills in a source before attaching, so its captures take the framed
 * path too.
 */
#include "workspace/screen/capture_records.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/window.h"
#include "workspace/screen/browser_inbox.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

// Counted in characters, not bytes; the ellipsis added after a cut is not part of it.
constexpr std::size_t max_label_chars = 50;

// A fence longer than any run of backticks inside, so that no captured
// line can close it early.
std::string fence_for(std::string_view body) {
    // Three is the shortest fence. A body whose longest run is three backticks gets a fence of
    // four, and one without backticks gets three.
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : body) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

// Takes the first line only; text without a line break counts as one line. A blank first line
// gives the fallback, even if later lines hold text.
std::string label_of(std::string_view text, std::string_view fallback) {
    const std::string_view first = base::trim_unicode_space(text.substr(0, text.find('\n')));
    if (first.empty()) return std::string(fallback);
    if (base::utf8_char_count(first) <= max_label_chars) return std::string(first);
    return std::string(base::first_chars(first, max_label_chars)) + "…";
}

std::string capture_text(const SingleCapture& capture) {
    std::string out;
    // Blank text counts as none, so a capture with neither text nor lines gives an empty string,
    // which the caller drops.
    if (capture.text && !base::is_blank(*capture.text)) out = *capture.text;
    if (capture.lines.empty()) return out;
    std::string lines;
    for (const CapturedLine& line : capture.lines) {
        // The two-character prefix below makes this non-empty after the first pass, so even a
        // captured line without text keeps its own row.
        if (!lines.empty()) lines += '\n';
        lines += line.flagged ? "! " : "  ";
        if (!line.source.empty()) lines += line.source + ": ";
        lines += line.text;
    }
    // Measured over the joined lines, prefixes and sources included, since all of that sits inside
    // the fence.
    const std::string fence = fence_for(lines);
    if (!out.empty()) out += "\n\n";
    out += fmt::format("{}\n{}\n{}", fence, lines, fence);
    return out;
}

agent::ComposerAttachment snippet(std::string label, std::string content, const CaptureRecord& record) {
    // Presence decides, not content: a source that is set but blank is still framed, under a
    // general name.
    if (record.web_source) content = browser_inbox::web_text_block(*record.web_source, content);
    return agent::ComposerAttachment{
        .attachment = agent::SnippetAttachment{.label = std::move(label), .content = std::move(content)},
        .image = false};
}

}  // namespace

std::vector<agent::ComposerAttachment> capture_record_attachments(const CaptureRecord& record) {
    std::vector<agent::ComposerAttachment> out;
    if (const auto* capture = std::get_if<SingleCapture>(&record.content)) {
        std::string text = capture_text(*capture);
        if (text.empty()) return out;
        out.push_back(snippet(record.web_source ? "Browser capture" : "Capture", std::move(text), record));
        return out;
    }
    // The variant has two alternatives and the first was ruled out above, so this get finds the
    // list.
    for (const CapturedItem& item : std::get<std::vector<CapturedItem>>(record.content)) {
        if (base::is_blank(item.content)) continue;
        out.push_back(snippet(label_of(item.label, "Captured item"), item.content, record));
    }
    return out;
}

void attach_captures(WorkspaceScreen& screen, const CaptureRecord& record, gui::Window&,
                     runtime::Context<WorkspaceScreen>& cx) {
    auto attachments = capture_record_attachments(record);
    // Checked before the chat is unfolded, so a record that yields nothing leaves the layout as it
    // was.
    if (attachments.empty() || !screen.chat_panel) return;
    screen.chat_folded = false;
    screen.layout_changed(cx);
    screen.chat_panel.update(cx.app(), [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
        for (agent::ComposerAttachment& attachment : attachments) panel.add_attachment(std::move(attachment), pcx);
    });
    cx.notify();
}

void wire_browser_captures(WorkspaceScreen& screen, gui::Window& window, runtime::Context<WorkspaceScreen>& cx) {
    if (!screen.browser_panel) return;
    screen.subscriptions.push_back(screen.browser_panel->subscribe_captures(
        [weak = cx.weak_entity(), win = window.weak_handle()](const CaptureRecord& record, runtime::App& app) {
            // The handler holds the window and the screen weakly, so a capture that arrives after
            // either is gone is dropped.
            auto alive = win.lock();
            if (!alive || !*alive) return;
            // Whatever the page captured came from the web, even when it
            // did not say from which address.
            CaptureRecord from_web = record;
            if (!from_web.web_source) from_web.web_source = "the built-in browser";
            (void)weak.update(app, [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) {
                attach_captures(s, from_web, **alive, scx);
            });
        }));
}

}  // namespace workspace
