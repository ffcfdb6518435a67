#pragma once

// What the tools of the result pane ask of the screen: the tests tool, the
// device log and the changes tool each raise their own kind of event, which
// reaches the screen through the callback their page was made with.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace runtime {
class App;
}

namespace workspace {

class ExplanationPage;

namespace tests_event {
// A fresh chat that starts with the labelled text.
struct AskAgent {
    std::string label;
    std::string text;
};
// A test file, by its path in the workspace and its line counted from 1.
struct OpenFile {
    std::string path;
    std::optional<std::uint32_t> line;
};
struct ShowRuns {};
// The tool the test runs in: a device, else the browser.
struct ShowTarget {
    bool device = false;
};
}  // namespace tests_event
using TestsEvent =
    std::variant<tests_event::AskAgent, tests_event::OpenFile, tests_event::ShowRuns, tests_event::ShowTarget>;

// An app that crashed on a device: its process and its log lines.
struct AppCrash {
    std::string process;
    std::vector<std::string> lines;
};

namespace device_log_event {
// A frame of a stack trace: the file name the line shows, the class when
// the line names it, and the line counted from 1.
struct OpenStackFrame {
    std::string file_name;
    std::optional<std::string> class_name;
    std::int32_t line = 0;
};
// The wrap toggle as it stood before the click.
struct WrapChanged {
    bool wrapped = false;
};
struct AppCrashed {
    AppCrash crash;
    std::optional<std::string> app_name;
};
// Log lines for the chat's composer, attached under the label.
struct SendToChat {
    std::string label;
    std::string text;
};
}  // namespace device_log_event
using DeviceLogEvent = std::variant<device_log_event::OpenStackFrame, device_log_event::WrapChanged,
                                    device_log_event::AppCrashed, device_log_event::SendToChat>;

namespace changes_event {
// A changed file, by its path in the active folder and its line counted from 0.
struct OpenFile {
    std::string path;
    std::uint32_t line = 0;
};
struct ReviewNotes {
    std::string text;
    // Called once a chat has the notes, so that the changes page lets them go.
    std::function<void(runtime::App&)> taken = {};
};
struct ReviewMyChanges {};
struct Explain {};
struct UseDefaultAgent {};
// The view of the commit the history opened, for the screen to hear and mark.
struct CommitExplanation {
    std::shared_ptr<ExplanationPage> view;
};
}  // namespace changes_event
using ChangesEvent =
    std::variant<changes_event::OpenFile, changes_event::ReviewNotes, changes_event::ReviewMyChanges,
                 changes_event::Explain, changes_event::UseDefaultAgent, changes_event::CommitExplanation>;

// Whether a terminal opened for the user takes the keyboard from where it is.
enum class TerminalFocus : std::uint8_t { Take, Leave };

namespace runs_event {
// A terminal of that title running the command, such as the one that
// follows a build's log.
struct OpenTerminal {
    std::string title;
    std::string command;
    TerminalFocus focus = TerminalFocus::Take;
};
// A labelled text for the chat's composer: a failed build's log, a crash.
struct SendToChat {
    std::string label;
    std::string text;
};
// A run configuration, in the terminal named after it, in its folder (the
// workspace's main folder when none).
struct Run {
    std::string name;
    std::string command;
    std::optional<std::filesystem::path> cwd;
};
// An address for the built-in browser: a listening port's page.
struct OpenUrl {
    std::string address;
};
}  // namespace runs_event
using RunsEvent = std::variant<runs_event::OpenTerminal, runs_event::SendToChat, runs_event::Run, runs_event::OpenUrl>;

using ToolEvent = std::variant<TestsEvent, DeviceLogEvent, ChangesEvent, RunsEvent>;

}  // namespace workspace
