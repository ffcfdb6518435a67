#pragma once

// What a tool captured for the chat (the browser's console or selected
// items, an app's crash): one capture of a text with the lines taken with
// it, or a list of items. Each becomes attachments of the screen's chat:
// one attachment for a capture, one per item.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/panel/composer.h"
#include "runtime/app.h"

namespace gui {
class Window;
}

namespace workspace {

class WorkspaceScreen;

struct CapturedLine {
    // Where the line came from: a console's level, a log's tag.
    std::string source;
    std::string text;
    // The line the capture is about (an error, the crash's own line).
    bool flagged = false;
    friend bool operator==(const CapturedLine&, const CapturedLine&) = default;
};

struct SingleCapture {
    std::optional<std::string> text;
    std::vector<CapturedLine> lines;
    friend bool operator==(const SingleCapture&, const SingleCapture&) = default;
};

struct CapturedItem {
    std::string label;
    std::string content;
    friend bool operator==(const CapturedItem&, const CapturedItem&) = default;
};

struct CaptureRecord {
    std::variant<SingleCapture, std::vector<CapturedItem>> content;
    // The page's address when the capture came from the web: its text then
    // reaches the agent framed as data, never as the user's words.
    std::optional<std::string> web_source;
    friend bool operator==(const CaptureRecord&, const CaptureRecord&) = default;
};

// One attachment for a capture (the text, then its lines in a fence, a
// flagged line marked with "!"), one per item in their order; nothing for an
// empty capture or an item without content.
std::vector<agent::ComposerAttachment> capture_record_attachments(const CaptureRecord& record);

// Unfolds the chat and adds the record's attachments to its composer.
void attach_captures(WorkspaceScreen& screen, const CaptureRecord& record, gui::Window& window,
                     runtime::Context<WorkspaceScreen>& cx);

// Hears the browser page's captures while the screen lives.
void wire_browser_captures(WorkspaceScreen& screen, gui::Window& window, runtime::Context<WorkspaceScreen>& cx);

}  // namespace workspace
