#pragma once

// The chat panel as a model: its composer, the chat it shows, the lists and
// pickers it opens, and every action its controls run, without the widgets
// that will draw it. Where a widget would take the keyboard focus the model
// records where the focus goes; what the panel asks of the screen that holds
// it goes out as one of its events, and the holder decides what to do.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "agent/hub/chat_status.h"
#include "agent/hub/workspace_info.h"
#include "agent/notes/pull_request_notes.h"
#include "agent/notes/turn.h"
#include "agent/panel/composer.h"
#include "agent/panel/composer_mentions.h"
#include "agent/panel/kept_draft.h"
#include "agent/panel/mention_complete.h"
#include "agent/panel/mention_names.h"
#include "agent/panel/model_picker.h"
#include "agent/panel/model_picker_state.h"
#include "agent/panel/panel_history.h"
#include "agent/panel/picker.h"
#include "agent/panel/start_progress.h"
#include "agent/panel/stored_opening.h"
#include "agent/panel/thread_chats.h"
#include "agent/thread/chat_thread.h"
#include "gui/element.h"
#include "gui/input.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "store/sessions.h"

namespace agent {

// The workspace's sources of attachments that the composer's keywords and
// the add menu ask for.
struct MentionSources {
    // The picture a live surface shows now, taken on the window's thread;
    // the look it gives writes it out where a message's looks run ("@screenshot")
    // or on the shared workers (the add menu). None while nothing shows one.
    std::function<std::optional<RequestedLook>(runtime::App&)> screenshot;
    // The recent lines of a log the workspace shows; none while none has lines.
    std::function<std::optional<ComposerAttachment>(runtime::App&)> log;
    // Blocking: it reads the workspace's folders, so it is asked where the
    // message's other looks are made, never on the window's thread.
    std::function<std::vector<ComposerAttachment>()> tests;
    // The text of the browser tabs the user shared with agents, one
    // attachment a tab; without it "@tabs" is not offered.
    std::function<runtime::Task<base::Result<std::vector<ComposerAttachment>>>(runtime::App&)> tabs;
};

// What "Screenshot of browser or device" says when neither shows a picture.
inline constexpr std::string_view no_screenshot =
    "No screenshot to add: neither the built-in browser nor a device shows a picture yet.";

// What "Recent logs" says when no log has lines to add.
inline constexpr std::string_view no_recent_logs =
    "No recent logs to add: neither a device log nor the built-in browser's console has lines yet.";

// The chat of an artifact window (a deck or a whiteboard beside its chat).
// Present while the panel's chat runs in its agent's command-line program.
struct CliRecord {
    // The stored chat the program works on.
    std::optional<std::int64_t> chat_id;
    // Its row as the panel last took it.
    std::optional<store::Session> row = std::nullopt;
};

// Draws the terminal in which a chat's command-line program runs. The
// panel's owner gives it (it owns the terminals); without one the panel
// draws no terminal.
class TerminalHost {
public:
    virtual ~TerminalHost() = default;
    virtual std::optional<gui::Element> terminal_for(std::int64_t chat_id, gui::Window& window, runtime::App& app) = 0;
};

struct SideChatParent {
    runtime::Entity<ChatThread> thread;
    store::Session row;
};

// What the workspace's chats call a start given without a text.
inline constexpr std::string_view untitled_start_title = "Getting a chat ready";

// What gets the folder of a chat ready before its agent can start there (a
// repository copied to this computer, say): the step it shows while it runs,
// and the run itself, which returns at once with the preparation's task.
struct StartPreparation {
    std::string step;
    std::function<runtime::Task<base::Result<void>>(runtime::App&)> run;
};

// A chat that can start only once its folder is prepared; the panel's owner
// gives it, and the panel's first send runs its preparation.
struct PendingStart {
    // Shown with the start; empty for none.
    std::string text;
    // Where the chat's agent works once the folder is ready.
    std::filesystem::path folder;
    std::optional<StartPreparation> starter;
};

// Hears a chat's stored id once the store holds its row.
using ChatStored = std::function<void(std::int64_t chat_id, runtime::App&)>;

// One chat of a run with several agents: its agent, the folder it works in,
// and who hears its id once it is stored.
struct ParallelStart {
    const SupportedAgent* agent = nullptr;
    std::filesystem::path folder;
    ChatStored stored = {};
};

// What the owner of a panel may show instead of the empty chat's greeting:
// its own heading and starters, whose clicks come back as `Starter` events.
struct CustomStarter {
    std::string title;
    std::string subtitle;
    std::string prompt;
};
struct CustomEmpty {
    std::string title;
    std::string subtitle;
    std::function<std::vector<CustomStarter>()> starters;
};

// What a window that shows an artifact beside the panel hands it: the
// chat's title, its note before every message and what its tools may do
// unasked, and the empty chat's words, starters and composer hint.
struct ArtifactContext {
    std::string title;
    // A text that goes first in every message.
    std::function<std::string()> context_text;
    // The chat's calls of the program's own tools pass without a question.
    bool own_tools = false;
    // File changes inside this folder pass without a question.
    std::optional<std::filesystem::path> edit_folder;
    // Shown under the title while the chat is empty, with the starters.
    std::string empty_text = {};
    std::function<std::vector<CustomStarter>()> starters = {};
    // The composer's hint while it is empty; none for the usual one.
    std::optional<std::string> hint = std::nullopt;
    // Where new chats work; none keeps the panel's folder.
    std::optional<std::filesystem::path> folder = std::nullopt;
};

// The composer: its text, kept once in the text-editing model that its
// input draws and edits, and its attachments.
struct Composer {
    // The model and its input's state; the composer's view draws it and
    // gives it its look (the placeholder) and its events.
    gui::TextInput input{gui::TextInputOptions{.mode = gui::InputMode::MultiLine,
                                               .placeholder = {},
                                               .rows = {2, 6},
                                               .enter = gui::EnterKey::Submits,
                                               .newlines = gui::NewlinePolicy::Fold,
                                               .keeping = gui::kept_under("chat.unsent.{chat id}")}};
    std::vector<ComposerAttachment> attachments;
    // The shared browser tabs were added for this message.
    bool tabs_chosen = false;
    // Whether the text was blank when the panel last heard of it.
    bool blank = true;

    const std::string& text() const { return input.text(); }
    // Byte offset of the cursor in the text.
    std::size_t cursor() const { return input.model().cursor(); }
};

// A prompt a door hands in (a starter, a card, the editor's Explain, a
// crash's "Send to chat", a companion's request): its text, the title of the
// chat it starts, and the attachments the door hands with it. That is all
// the message carries: the composer's text and attachments are the user's
// and stay where they are.
struct HandedPrompt {
    std::string text;
    std::optional<std::string> title = std::nullopt;
    std::vector<ComposerAttachment> attachments = {};
};

// What the panel asks its window to tell the user.
struct PanelNotice {
    enum class Kind : std::uint8_t { Info, Error };
    Kind kind = Kind::Info;
    std::string text;
    friend bool operator==(const PanelNotice&, const PanelNotice&) = default;
};

enum class PanelFocus : std::uint8_t { None, Composer, PickerSearch };

enum class ChatRowAction : std::uint8_t { Done = 0, Rename = 1, Delete = 2 };

// The model picker's key actions.
enum class PickerKey : std::uint8_t { Previous = 0, Next = 1, Pick = 2, NextAgent = 3 };

enum class SessionFormSide : std::uint8_t { Chat, Cli };

namespace panel_event {
struct RunWithSeveralAgents {
    std::string prompt;
};
// A stored chat by its id; none asks for a new chat.
struct OpenChat {
    std::optional<std::int64_t> chat_id;
};
struct ChatRow {
    ChatRowAction action = ChatRowAction::Done;
    store::Session row;
};
// Go on with a session of the agent that began outside the program.
struct OutsideSession {
    std::string agent_id;
};
// True shows the chat in its agent's command-line program, false brings it back.
struct CommandLineView {
    bool show = false;
};
struct AgentPick {
    std::string account;
    std::string agent_id;
};
struct Starter {
    std::string text;
};
// A text for the chat's command-line program.
struct PassToCli {
    std::string text;
};
struct Changed {};
// For the notification list of the window the panel is drawn in.
struct WindowNotice {
    PanelNotice notice;
};
// A file of the workspace, at its line counted from 1 when there is one.
struct OpenFile {
    std::string path;
    std::optional<std::uint32_t> line;
};
// A review card's "again": the own changes reviewed again, or a pull
// request's review followed up.
struct OpenReview {
    std::int64_t review_id = 0;
};
// A review card's findings, shown where they belong.
struct OpenReviewFindings {
    std::int64_t review_id = 0;
};
// The test being recorded for this chat, shown in its tool.
struct TestRecording {};
// The composer offers pull requests after "pr:" and has none yet.
struct PullRequestsWanted {};
}  // namespace panel_event
using ChatPanelEvent =
    std::variant<panel_event::RunWithSeveralAgents, panel_event::OpenChat, panel_event::ChatRow,
                 panel_event::OutsideSession, panel_event::CommandLineView, panel_event::AgentPick,
                 panel_event::Starter, panel_event::PassToCli, panel_event::Changed, panel_event::WindowNotice,
                 panel_event::OpenFile, panel_event::OpenReview, panel_event::OpenReviewFindings,
                 panel_event::TestRecording, panel_event::PullRequestsWanted>;

// What the panel asks of the transcript that draws its chat: the entry's
// row at the top.
struct TranscriptScrollRequest {
    std::size_t index = 0;
};

// A row of the chat history.
struct HistoryRow {
    store::Session row;
    bool is_current = false;
    std::optional<ChatStatus> status;
    std::optional<std::string> mark;
    // Marked done by the workspace; none without a done source.
    std::optional<bool> done;
};

// A job a chat is started for: a review round whose findings its reply
// brings, or a record that its reply's answer fills.
struct ReviewRoundJob {
    std::int64_t review_id = 0;
};
using JobLink = std::variant<ReviewRoundJob, Harvest>;

// What a panel is made with.
struct PanelSetup {
    store::StoreHandle store;
    runtime::Entity<WorkspaceChats> chats;
    WorkspaceInfo workspace;
    // The folder of the artifact window whose chat the panel is: only chats
    // started there are listed, and new chats work there.
    std::optional<std::filesystem::path> folder;
    std::optional<MentionSources> sources;
    std::optional<ArtifactContext> artifact;
    std::function<std::vector<ChatPullRequest>()> pull_requests;
    // The mark the history shows beside a chat.
    std::function<std::optional<std::string>(std::int64_t chat_id)> row_mark;
    // Whether the workspace marked the chat done; without it the history
    // rows offer no actions.
    std::function<bool(std::int64_t chat_id, const runtime::App&)> done_source;
    bool offers_agent_menu = true;
    std::optional<CustomEmpty> custom_empty = std::nullopt;
};

class ChatPanel {
public:
    using Cx = runtime::Context<ChatPanel>;

    // A panel showing a new empty chat with the default agent.
    static runtime::Entity<ChatPanel> create(runtime::App& app, PanelSetup setup);
    explicit ChatPanel(PanelSetup setup);
    ChatPanel(ChatPanel&&) = default;
    ChatPanel& operator=(ChatPanel&&) = default;

    // ----- Reading

    const ChatThread& chat(const runtime::App& app) const { return m_thread.read(app); }
    // The agent a new chat of this panel gets.
    const SupportedAgent& default_for_new_chat() const;
    // Where the panel's new chats work.
    ChatSpec chat_spec() const;
    // The folders the chat's files are offered and found in: the main folder
    // first ("Scratch" in a workspace without folders), then the extra
    // folders; a parallel run's lane's chat has its copy alone.
    std::vector<LabelledFolder> chat_roots(const runtime::App& app) const;
    bool has_unsent_input() const;
    // Where this panel keeps the draft of a chat not stored yet: a key of its
    // own among the workspace's open panels, so two never-sent chats do not
    // write over each other; none outside a workspace.
    std::string fresh_input_key() const;
    // The chat has an agent session, an opening under way or entries.
    static bool has_started(const ChatThread& thread);

    // ----- The composer and the chat it sends to

    // Passed to the command-line program while the chat runs there; else
    // added unless an equal one is there, and the composer takes the focus.
    void add_attachment(ComposerAttachment attachment, Cx& cx);
    void focus_composer(Cx& cx);
    // Connects the chat to its agent once the agent is known to be
    // installed: the workspace's connection of the agent, on which the chat
    // opens its session unless it has one or is opening it. While the
    // installed agents are not known the panel waits for them
    // (`detecting_agents`) and refreshes again when they are. Nothing starts
    // while a chat's folder is still to be prepared. Cheap to repeat: it
    // runs on every focus of the composer.
    void refresh_agent_state(Cx& cx);
    // The detection of the installed agents began or ended: a fresh chat
    // whose agent is not installed takes the default agent, and a refresh
    // that waited for the detection runs.
    void on_installed_changed(Cx& cx);
    bool detecting_agents() const { return m_detecting_agents; }
    // Keeps the chat while it is untouched and has the default agent and the
    // panel's folders; else puts a new empty chat in the panel.
    void fresh_thread(Cx& cx);
    // A new empty chat with the default agent that works in the folder.
    void new_chat_in(std::filesystem::path folder, Cx& cx);
    // Shows a stored chat: the loaded thread at once, else one read from the
    // store on the background executor, shown once read unless another
    // chat was opened meanwhile; a failed read is the panel's notice.
    // A row of kind "terminal" becomes the panel's CLI record instead: its
    // chat runs in the agent's command-line program.
    void open_stored(store::Session row, Cx& cx);
    // The chat's fresh row, in its form; none shows a new chat.
    void show_session(std::optional<store::Session> row, Cx& cx);
    // Shows another chat. The composer's text and attachments stay with the
    // chat they were written in, and the chat shown gets back its own, so
    // that a draft never goes to another chat's agent.
    void set_thread(runtime::Entity<ChatThread> next, Cx& cx);
    // The chats whose composer holds something not sent: the one shown
    // first when its composer does, then those drafts wait for.
    std::vector<runtime::Entity<ChatThread>> chats_with_drafts(const runtime::App& app) const;
    // The same chats with what each composer holds.
    struct DraftOfChat {
        runtime::Entity<ChatThread> thread;
        std::string text;
        std::vector<ComposerAttachment> attachments;
    };
    std::vector<DraftOfChat> drafts_by_chat(const runtime::App& app) const;
    // The chats nothing but this panel holds whose words the store has not
    // taken (a new chat whose row is not made yet): no workspace's list
    // keeps them past the panel, so closing it loses them.
    std::vector<runtime::Entity<ChatThread>> chats_lost_with_panel(const runtime::App& app) const;
    // The messages this panel queued that still wait, with the composer's
    // attachments as the user made them.
    const std::vector<QueuedFromComposer>& queued_from_composer() const { return m_queued_from_composer; }
    // Brings the chat's entry to the top of its transcript, which the drawing
    // keeps (`TranscriptScrollRequest`); nothing past the end. A stored chat
    // still being read scrolls once it is shown.
    void scroll_to_entry(std::size_t index, Cx& cx);
    // The composer's send key.
    void submit(Cx& cx);
    // Sends a prompt handed in with only its own attachments; the composer
    // keeps what the user was writing and attaching. One that cannot go yet
    // (a start or the shared tabs come first) waits in the composer, its
    // text in front of the typed one and its attachments beside the user's;
    // it goes by itself once it can only from a composer that was empty.
    // Every door that sends text for the user comes here.
    void send_handed(HandedPrompt handed, Cx& cx);
    // What the composer holds becomes one user message of the chat. A
    // message whose "@" words or attachments are looked at on disk is
    // composed where those looks belong (a drive's own thread), its text kept
    // in the composer until it went; a later message waits behind it, so
    // nothing overtakes what was sent before. One whose looks failed, or are
    // not back by the drive's deadline, is not sent, and the notice says why.
    void send(Cx& cx);
    // Whether a message of this panel is still being composed.
    bool composing() const { return !m_sends.empty(); }
    // While the message being composed has waited on its drive past
    // `compose_wait_shown_after`: the line the composer shows, naming the
    // drive, until the message goes or fails. The text stays as it is.
    const std::optional<std::string>& compose_wait() const { return m_compose_wait; }
    // A drive that answers within this shows no waiting line at all, so a
    // quick one does not flash it on every send.
    static constexpr std::chrono::milliseconds compose_wait_shown_after{800};
    // Begins (or begins again) the getting ready of a chat: the step shown,
    // the text given with it (none or empty: the workspace's chats call it
    // "Getting a chat ready"), and a redraw every second for the elapsed
    // time. The workspace's chats hear of it at once.
    void begin_start(std::optional<std::string> text, std::string step, Cx& cx);
    // A start under way that the owner prepares itself: the heading (none:
    // "Getting a chat ready") and the step, with the last error line gone.
    void show_pending(std::optional<std::string> title, std::string step, Cx& cx);
    // Ends the start under way; nothing when there is none.
    void clear_pending(Cx& cx);
    // Ends the start under way and shows the message as the panel's error line.
    void show_error(std::string text, Cx& cx);
    // The end of the preparation a send started: a failure becomes the error
    // line; a success opens a new chat in the prepared folder and sends what
    // the composer holds at that moment.
    void finish_start(base::Result<void> prepared, Cx& cx);
    // Empties the one-line message.
    void clear_notice(Cx& cx);

    // ----- What the workspace puts into the chat

    // While the chat runs in its command-line program the input goes there
    // as text; whether it did.
    bool pass_to_cli(const std::optional<ComposerAttachment>& attachment, std::string_view text, Cx& cx);
    void attach_with_note(ComposerAttachment attachment, std::string_view note, Cx& cx);
    // Attaches, and sends at once with a prepared (title, text).
    void attach(ComposerAttachment attachment, std::optional<std::pair<std::string, std::string>> prepared, Cx& cx);
    void send_prompt_now(std::string title, std::string shown_text, std::string prompt_text, Cx& cx);
    void new_chat_and_send(std::string title, std::string text, Cx& cx);
    void start_job_chat(std::optional<JobLink> job, const SupportedAgent* agent,
                        std::optional<std::filesystem::path> folder, std::string title, std::string shown_text,
                        std::string prompt_text, Cx& cx);
    // One new chat per lane, each sent the prompt at once and stored as
    // "<label> · <agent>"; the first is shown, the others go on in the
    // workspace's chats. Each lane hears its chat's id as `when_stored` tells it.
    void start_parallel(const std::vector<ParallelStart>& lanes, std::string_view label, const std::string& prompt,
                        Cx& cx);
    // A chat this panel started joins the workspace's chats once the store
    // holds its row, and `told` hears its id then: at once when the row was
    // made with the start, else when the store's writer, busy with another
    // write at the start, has made it. Until then the panel holds the chat,
    // so that one it does not show is not let go meanwhile.
    void when_stored(const runtime::Entity<ChatThread>& thread, ChatStored told, Cx& cx);
    void start_side_chat(Cx& cx);
    void set_artifact_title(std::string text, Cx& cx);
    // The window's options in place of the ones held: the note, the empty
    // chat's words and starters, the hint and the folder of new chats.
    void set_side_chat(ArtifactContext context, Cx& cx);
    // The host's sources of a screenshot, the device or browser context and
    // the test results, in place of the ones held; the shared tabs stay.
    void set_context_sources(MentionSources sources, Cx& cx);
    // The workspace's changed record, for the panel and its chats; the
    // chat shown is drawn again.
    void set_workspace(WorkspaceInfo workspace, Cx& cx);

    // ----- Agent, account and model

    ModelPickerData model_picker_data(const runtime::App& app) const;
    std::vector<ModelRow> model_picker_rows(const runtime::App& app) const;
    // The card as the picker draws it now, the highlight included.
    ModelPickerFrame model_picker_frame(const runtime::App& app) const;
    // Asks every installed agent for its models again, unless that runs.
    void refresh_models(Cx& cx);
    void pick_model_row(const ModelRow& row, Cx& cx);
    void pick_agent(const SupportedAgent& agent, Cx& cx);
    void choose_agent(const SupportedAgent& agent, Cx& cx);
    void continue_with_agent(const SupportedAgent& agent, std::string handover, std::string title,
                             std::string_view old_agent_name, Cx& cx);
    // The same for a continuation of the chat `from`.
    void continue_with_agent(const SupportedAgent& agent, std::string handover, std::string title,
                             std::string_view old_agent_name, const ChatSpec& from, Cx& cx);
    // A continuation of a lane's chat (`from`) is the lane's too: the new
    // chat works in the copy, never in the project the copy was made from.
    void stay_in_lane(const ChatSpec& from, Cx& cx);
    void start_with_account(const SupportedAgent& agent, std::string account, Cx& cx);
    // Shortens a long chat: the agent's own "/compact" when it offers one,
    // the composer's draft kept; else a new chat of the same agent that gets
    // a recap of this one with its first message. Nothing for a chat that
    // has not begun.
    void compact_chat(Cx& cx);
    // Hands the chat over to another agent with a recap; nothing when the
    // chat has no conversation to carry over.
    void continue_with(const SupportedAgent& agent, Cx& cx);
    std::vector<AccountRow> agent_menu_rows(const runtime::App& app) const;
    bool open_agent_menu(Cx& cx);

    // ----- The chat history

    // Reads the history on the background executor and shows it when read;
    // a failed read empties it and shows the failure as the panel's notice.
    void reload_history(Cx& cx);
    void history_loaded(base::Result<std::vector<store::Session>> rows, Cx& cx);
    HistoryRow history_row(const store::Session& row, const runtime::App& app) const;
    void toggle_history(Cx& cx);

    // ----- The add menu, the picker and the history's controls

    void add_screenshot(Cx& cx);
    void add_recent_logs(Cx& cx);
    void add_file_mention(Cx& cx);
    void run_with_several_agents(Cx& cx);
    void picker_key(PickerKey key, Cx& cx);
    void picker_opened(bool open, Cx& cx);
    void show_all_chats(Cx& cx);
    void history_row_clicked(const store::Session& row, Cx& cx);
    void history_row_button(ChatRowAction action, const store::Session& row, Cx& cx);
    void started_elsewhere(std::string agent_id, Cx& cx);

    // ----- The waiting prompts and the stop control

    void send_queued_now(Cx& cx);
    void edit_queued(std::size_t position, Cx& cx);
    void remove_queued(std::size_t position, Cx& cx);
    void stop_agent(Cx& cx);
    // A button of a sign-in entry: signs in with the entry's method at that
    // position; nothing for another entry or a position past its methods.
    void sign_in(std::size_t entry_index, std::size_t method, Cx& cx);

    // ----- The panel's view controls

    void session_form(SessionFormSide side, Cx& cx);
    void run_agent_in_terminal(Cx& cx);
    void cli_continue(Cx& cx);
    void cli_pick(const AccountRow& row, Cx& cx);
    void side_chat_back(Cx& cx);
    void chat_new(Cx& cx);
    void all_chats_close(Cx& cx);
    void toggle_subagents(Cx& cx);
    void starter(std::string text, Cx& cx);
    // Whether the panel takes the drop now: while it shows the chat.
    bool accepts_tree_drop() const;
    void drop_tree_entries(const std::vector<std::filesystem::path>& paths, Cx& cx);

    // ----- The composer's editing: mentions, attachments, keys

    // The user edited the composer's input (its model holds the text and
    // the cursor). It redraws the panel only when what the panel draws
    // changed (the mention menu, whether there is anything to send), so a
    // keystroke does not draw the chat again.
    void composer_edited(Cx& cx);
    // An edit that leaves this text with the cursor there, as typing would:
    // one step, which an undo takes back.
    void edit_composer(std::string text, std::size_t cursor, Cx& cx);
    // The word at the cursor matched again, off the window's thread; the
    // rows shown stay until its match replaces them (`JoinShown`: names
    // that joined the lists go where no row shown moves).
    enum class MentionRows { Afresh, JoinShown };
    // `Matched::Now` ranks on this thread, for a key that takes a row
    // before any match of the word came.
    enum class Matched { Later, Now };
    void update_mentions(Cx& cx, MentionRows rows = MentionRows::Afresh, Matched when = Matched::Later);
    // Puts the candidate in place of the typed mention and closes the menu.
    void accept_mention(std::size_t index, Cx& cx);
    // The keys the composer gives the menu first; each answers whether it
    // took the key, which it does only while the menu is open.
    bool mention_menu_up(Cx& cx);
    bool mention_menu_down(Cx& cx);
    bool accept_selected_mention(Cx& cx);
    bool close_mention_menu(Cx& cx);
    // Shift+Tab: the agent's mode option takes its next value that is not an
    // unsafe one; whether it did.
    bool cycle_mode(Cx& cx);
    // Ctrl+Enter: sends, and when the message went out (not queued, no
    // notice) shows a new chat while the sent one goes on in the background.
    void send_and_start_new(Cx& cx);
    // Fetches the shared tabs' text (once at a time) and attaches a tab each;
    // `resubmit` sends the message again once they are there.
    void load_shared_tabs(bool resubmit, Cx& cx);
    void take_shared_tabs(base::Result<std::vector<ComposerAttachment>> tabs, bool resubmit, Cx& cx);
    bool shared_tabs_loading() const { return m_mentions.tabs_loading; }
    // The workspace gives the text of the browser tabs the user shared.
    bool offers_shared_tabs() const { return m_sources && m_sources->tabs; }
    // Only a chat that reaches a browser or a device offers their screenshot.
    bool offers_screenshot() const { return m_sources && m_sources->screenshot; }
    // The composer lost the focus: its mention menu closes.
    void composer_blurred(Cx& cx);
    // A finished load of the mention sources.
    void store_mention_sources(SharedSymbols symbols, SharedPaths files, std::vector<LabelledFolder> roots,
                               std::optional<std::string> drive_unanswered, Cx& cx);
    // A finished read of the mention names: stored, and when it lacked a
    // drive's, that drive awaited; `join_late_mention_names` takes its
    // names once it answers, where no row of the menu shown moves.
    void take_mention_names(MentionNamesRead read, std::vector<LabelledFolder> roots, Cx& cx);
    void join_late_mention_names(MentionNamesRead read, std::vector<LabelledFolder> roots, Cx& cx);
    // The names a load under way has read so far, while it waits on the
    // drive `reading` names.
    // Null names (none read yet) leave those shown.
    void offer_mention_names_so_far(SharedSymbols symbols, SharedPaths files, const std::vector<LabelledFolder>& roots,
                                    std::optional<std::string> reading, Cx& cx);
    // Paths dropped from outside or copied files: the first 20, read on the
    // background executor; the rest left out with a notice.
    void drop_paths(std::vector<std::filesystem::path> paths, Cx& cx);
    // A chip's remove button; an index past the list does nothing.
    std::optional<ComposerAttachment> remove_attachment(std::size_t index, Cx& cx);

    const SharedPaths& mention_files() const { return m_mentions.files; }
    const SharedSymbols& mention_symbols() const { return m_mentions.symbols; }
    bool mention_load_running() const { return m_mentions.load.has_value(); }
    // The sentence of a drive whose names the mention menu lacks.
    const std::optional<std::string>& mention_drive_unanswered() const { return m_mentions.drive_unanswered; }
    // The line of a drive whose names the load under way still waits on.
    const std::optional<std::string>& mention_drive_reading() const { return m_mentions.drive_reading; }
    // Present exactly while a start is under way.
    const std::optional<std::string>& preparing_step() const { return m_start.step(); }
    const std::optional<std::string>& preparing_text() const { return m_start.text(); }
    const std::optional<runtime::Instant>& preparing_since() const { return m_start.since(); }
    const std::optional<CustomEmpty>& custom_empty() const { return m_custom_empty; }
    const std::function<bool(std::int64_t, const runtime::App&)>& done_source() const { return m_done_source; }

    // ----- What the panel shows; it changes only through the methods above,
    // each of which notifies.

    const store::StoreHandle& store() const { return m_store; }
    const runtime::Entity<WorkspaceChats>& chats() const { return m_chats; }
    const WorkspaceInfo& workspace() const { return m_workspace; }
    const std::optional<std::filesystem::path>& folder() const { return m_folder; }
    const std::optional<ArtifactContext>& artifact() const { return m_artifact; }
    bool offers_agent_menu() const { return m_offers_agent_menu; }
    const runtime::Entity<ChatThread>& thread() const { return m_thread; }
    const Composer& composer() const { return m_composer; }
    const std::optional<std::string>& pending_title() const { return m_pending_title; }
    const std::optional<PendingStart>& pending_start() const { return m_pending_start; }
    // The one-line message the panel shows: a failed start, or what another
    // part of the program reported there.
    const std::optional<std::string>& notice() const { return m_notice; }
    PanelFocus focus() const { return m_focus; }
    // Grows with every move of the focus into the composer, which its view
    // carries out once.
    std::uint64_t composer_focus_requests() const { return m_composer_focus_requests; }
    const std::vector<store::Session>& history() const { return m_history.rows; }
    bool history_open() const { return m_history.open; }
    bool show_all_chats_view() const { return m_history.all_chats_view; }
    std::size_t picker_selection() const { return m_picker.selection; }
    const std::string& picker_search() const { return m_picker.search(); }
    bool agent_menu_open() const { return m_picker.agent_menu_open; }
    bool subagents_open() const { return m_subagents_open; }
    const std::optional<CliRecord>& cli() const { return m_cli; }
    const std::optional<SideChatParent>& side_parent() const { return m_side_parent; }
    const std::optional<MentionMenu>& mention_menu() const { return m_mentions.menu.shown(); }
    // The stored chat being read to be shown.
    const std::optional<std::int64_t>& opening_chat() const { return m_opening.chat(); }
    const std::string& opening_title() const { return m_opening.title(); }

    // ----- What the panel's inputs edit

    // Text handed to the composer from elsewhere (a request, a starter, a
    // note): what the user was writing stays, with the handed text in
    // front of it as one edit that an undo takes back out; an empty
    // composer takes it as it is.
    void hand_in_text(std::string_view text, Cx& cx);
    // The text in the composer for the user to look over and send, beside
    // what the user was writing, the chat it starts to be titled `title`;
    // the focus goes to the composer.
    void set_draft(std::string text, std::optional<std::string> title, Cx& cx);
    void set_attachments(std::vector<ComposerAttachment> attachments, Cx& cx);
    // The pull requests offered after "pr:"; an open mention menu is built
    // again from them, a closed one stays closed.
    void set_pull_requests(std::vector<ChatPullRequest> pulls, Cx& cx);
    std::vector<ChatPullRequest> offered_pull_requests() const {
        return m_pull_requests ? m_pull_requests() : std::vector<ChatPullRequest>{};
    }
    void set_picker_search(std::string text, Cx& cx);
    void set_agent_menu_open(bool open, Cx& cx);
    void set_mention_menu(std::optional<MentionMenu> menu, Cx& cx);
    // The chat moved to the agent's command line in a terminal.
    void enter_cli(CliRecord record, Cx& cx);
    void set_terminal_host(std::shared_ptr<TerminalHost> host, Cx& cx);
    const std::shared_ptr<TerminalHost>& terminal_host() const { return m_terminal_host; }
    // The chat that can start only once its folder is prepared, or none.
    void set_pending_start(std::optional<PendingStart> start, Cx& cx);
    // The title the next chat the composer sends takes, in place of one made
    // from its first message; none goes back to that.
    void set_pending_title(std::optional<std::string> title, Cx& cx);
    // The owner's greeting and starters for the empty chat, or the panel's own.
    void set_custom_empty(std::optional<CustomEmpty> empty, Cx& cx);
    // The composer's hint while it is empty; none for the usual one.
    void set_placeholder(std::optional<std::string> text, Cx& cx);
    const std::optional<std::string>& placeholder() const { return m_placeholder; }

private:
    static runtime::Entity<ChatPanel> make_panel(runtime::App& app, PanelSetup setup);
    // The held options' empty-chat words, hint and folder become the panel's.
    void take_side_chat_words();

    store::StoreHandle m_store;
    runtime::Entity<WorkspaceChats> m_chats;
    WorkspaceInfo m_workspace;
    std::optional<std::filesystem::path> m_folder;
    std::optional<MentionSources> m_sources;
    std::optional<ArtifactContext> m_artifact;
    std::function<std::vector<ChatPullRequest>()> m_pull_requests;
    std::function<std::optional<std::string>(std::int64_t)> m_row_mark;
    std::function<bool(std::int64_t, const runtime::App&)> m_done_source;
    bool m_offers_agent_menu = true;

    runtime::Entity<ChatThread> m_thread;
    Composer m_composer;
    // What a chat's composer held when another chat was shown; the chat is
    // held with it, so that the draft is there when it comes back.
    struct ChatDraft {
        runtime::Entity<ChatThread> thread;
        std::string text;
        std::size_t cursor = 0;
        std::vector<ComposerAttachment> attachments;
        bool tabs_chosen = false;
        std::optional<std::string> pending_title;
    };
    std::vector<ChatDraft> m_drafts;
    // The composer's draft is put aside for the chat shown now and the
    // draft of `next` (none: empty) takes its place.
    void switch_draft(const runtime::Entity<ChatThread>& next, const runtime::App& app);
    // The same conversation goes on in a new thread (another agent, a
    // prepared folder, a continuation): the composer goes along.
    void replace_thread(runtime::Entity<ChatThread> next, Cx& cx);
    // The composer's draft is kept as it changes (`store/kept_typing.h`),
    // under the key of the chat it is written in, so that no way of ending
    // the program loses it; the key is forgotten once the draft went or was
    // emptied. A chat that gets its row moves its draft to the row's key.
    // Only a key this panel kept is ever forgotten by it: a fresh chat's key
    // is the workspace's, which another panel may hold.
    // The chat's waiting messages are kept with it under the same key, and
    // forgotten from it as they go.
    struct KeptComposer {
        runtime::EntityId thread;
        runtime::WeakEntity<ChatThread> of;
        std::string key;
        // The composer's value as kept, by its revision: a copy of a long
        // text would be held here for nothing.
        std::uint64_t text_revision = 0;
        std::vector<Attachment> attachments;
        std::string attachments_text;
        std::deque<QueuedPrompt> waiting;
        std::string waiting_text;
    };
    // The panel's place among the open panels of its workspace, for
    // `fresh_input_key`; the first one's key is the one every panel shared
    // before, so what an older run kept there still comes back.
    std::size_t m_fresh_slot = 0;
    std::optional<KeptComposer> m_kept_composer;
    runtime::Subscription m_composer_keeping;
    void keep_composer(Cx& cx);
    // A chat the panel moved away from while messages waited in it: they go
    // out as its turns end, unseen by the composer's keeping, and are
    // forgotten from its key as they go, beside the draft put aside for it.
    struct WaitingElsewhere {
        runtime::WeakEntity<ChatThread> of;
        std::string key;
        std::deque<QueuedPrompt> waiting;
        runtime::Subscription watch;
    };
    std::vector<WaitingElsewhere> m_waiting_elsewhere;
    // The messages this panel queued, while any of them waits in a chat it
    // keeps.
    std::vector<QueuedFromComposer> m_queued_from_composer;
    void watch_waiting_elsewhere(const KeptComposer& left, Cx& cx);
    void keep_waiting_elsewhere(WaitingElsewhere& chat, const runtime::App& app) const;
    std::optional<std::string> m_pending_title;
    std::optional<PendingStart> m_pending_start;
    std::optional<std::string> m_notice;
    PanelFocus m_focus = PanelFocus::None;
    std::uint64_t m_composer_focus_requests = 0;

    // The chat history (chat_panel_history.cpp).
    PanelHistory m_history;
    // The agent and model picker (chat_panel_agents.cpp).
    ModelPickerState m_picker;
    bool m_subagents_open = false;
    std::optional<CliRecord> m_cli;
    std::shared_ptr<TerminalHost> m_terminal_host;
    std::optional<SideChatParent> m_side_parent;
    // The composer's mentions and shared tabs (chat_panel_composer.cpp).
    ComposerMentions m_mentions;
    // A chat being got ready (chat_panel_start.cpp).
    StartProgress m_start;
    std::optional<CustomEmpty> m_custom_empty;
    std::optional<std::string> m_placeholder;
    // The send that found a chat not started and a preparation to run.
    void start_from_submit(Cx& cx);
    // The chat a finished preparation sends to: the shown one while it has
    // not begun and works in the prepared folder, else a new one there.
    void open_prepared_chat(Cx& cx);
    void refresh_mention_sources(Cx& cx);
    // A match's menu for the word it was asked for, taken only while the
    // composer still holds that word at the cursor.
    void take_mention_match(const MentionWord& asked, std::optional<MentionMenu> fresh, MentionRows rows, Cx& cx);
    // Chats this panel started that are not stored yet (sent on with
    // Ctrl+Enter, a parallel run's lanes): kept alive here until their row
    // exists and the workspace's chats hold them.
    struct BackgroundChat {
        runtime::Entity<ChatThread> thread;
        runtime::Subscription stored;
    };
    std::vector<BackgroundChat> m_background_chats;
    bool m_detecting_agents = false;
    runtime::Subscription m_installed_watch;
    void watch_installed(Cx& cx);
    // At the quit, the panel's chats that no workspace's list holds yet (a
    // new chat whose row the store has not made, or one whose words the
    // store refused) save, or are kept beside the database, as the listed
    // ones do.
    runtime::Subscription m_quit_hook;
    void save_unlisted_at_quit(runtime::App& app) const;
    // The chat has no connection, no session and no opening of its own.
    bool wants_connection(const ChatThread& thread) const;
    // The composer's one edit that replaces its text and drops its undo
    // history. Only three may call it: `hand_in_text` (an empty composer
    // takes the handed text), `switch_draft` (a chat's own draft comes back,
    // the other put aside) and `clear_sent_composer` (the text went); every
    // other change goes through `change_composer`, an undo step, and a source
    // check holds the callers to that. An equal text is left alone, so that
    // its undo history stays, unless `equal` says it goes.
    enum class EqualText : std::uint8_t { KeepsUndo, DropsUndo };
    void put_composer_text(std::string_view text, std::size_t cursor, EqualText equal = EqualText::KeepsUndo);
    // Replaces [start, end) of the composer's text as one undo step, the
    // cursor after the new text.
    void change_composer(std::size_t start, std::size_t end, std::string_view text);
    // The message went: the composer is empty again, with no undo into it.
    void clear_sent_composer();
    // What a send from the composer would do now with this text.
    enum class SubmitStep : std::uint8_t { Nothing, SharedTabs, Start, Send };
    SubmitStep submit_step(std::string_view text, bool attached, const runtime::App& app) const;
    // Sends the message with its own attachments and no others; the
    // composer's message (`from_composer`) leaves the composer once it went,
    // a handed one does not touch it (chat_panel_send.cpp).
    void send_message(HandedPrompt message, bool from_composer, Cx& cx);
    // A message being composed: what it goes with, to which chat.
    struct PendingSend {
        std::uint64_t id = 0;
        runtime::EntityId thread{};
        bool from_composer = false;
        // The message as given: its attachments keep their hooks.
        HandedPrompt message;
        ComposeInput input;
    };
    // Oldest first; only the front is composed, the others wait for it.
    std::deque<PendingSend> m_sends;
    std::uint64_t m_next_send = 0;
    std::optional<runtime::Task<void>> m_composing;
    // Names the drive a message waits on, once it has waited a while.
    std::optional<runtime::Task<void>> m_compose_wait_line;
    std::optional<std::string> m_compose_wait;
    // The notice of the last send that failed, cleared by the next that goes.
    std::optional<std::string> m_send_failure;
    PendingSend prepare_send(HandedPrompt message, bool from_composer, Cx& cx);
    // Composes the front, at once while it looks at nothing, else on its drives' lanes.
    void compose_next(Cx& cx);
    void composed(std::uint64_t id, base::Result<OutgoingPrompt> prompt, Cx& cx);
    void compose_waits(std::uint64_t id, std::optional<std::string> waiting, Cx& cx);
    void finish_send(PendingSend pending, base::Result<OutgoingPrompt> prompt, Cx& cx);
    // The composer still holds what its pending message was made of.
    bool composer_holds(const HandedPrompt& message) const;
    // Drops the start under way and tells the workspace's chats; whether there was one.
    bool end_pending(Cx& cx);

    void watch_thread(Cx& cx);
    bool untouched_for_default(const ChatThread& thread, const runtime::App& app) const;
    void record_chat(Cx& cx);
    // The connection the workspace's chats share for the chat's agent and account.
    std::shared_ptr<ChatConnection> connection_of(const ChatThread& current, runtime::App& app);
    void start_prepared(std::string title, std::string shown_text, std::string prompt_text, Cx& cx);
    // Saves the agent as the default on the background executor; the choice
    // holds for this panel at once, and a failure becomes the notice.
    void save_default_agent(const SupportedAgent& agent, Cx& cx);

    std::vector<runtime::Subscription> m_thread_watch;
    // The stored chat being read to be shown.
    StoredChatOpening m_opening;
    void stored_opened(base::Result<runtime::Entity<ChatThread>> opened, Cx& cx);
    void cancel_opening();
};

// The element id of an agent menu row.
std::string cli_pick_element_id(const AccountRow& row);
// The agent's send-now tooltip for a waiting prompt.
std::string_view send_queued_tooltip(bool can_steer);

// The chat panels open now, in no order.
std::vector<runtime::Entity<ChatPanel>> open_chat_panels(const runtime::App& app);

// The titles of the chats whose unsent words a quit would drop, since it
// saves only their transcripts: messages waiting for their turn, and the
// composer's draft of a chat whose turn runs. Each chat once, in the order
// found.
std::vector<std::string> chats_losing_input_at_quit(const runtime::App& app);

// The chats whose entries the store has not taken ("Not saved yet", a new
// chat whose row could not be made): a quit would lose what they hold since.
struct UnsavedChats {
    // Quoted titles, each chat once, in the order found.
    std::vector<std::string> titles;
    // The store's words for the first one ("database is locked").
    std::string reason;
};
UnsavedChats chats_not_saved_at_quit(const runtime::App& app);
// Where a stored chat's words not sent are kept for the next start.
std::string chat_input_key(std::int64_t chat_id);
// Keeps, for the next start, what no quit sends: each chat's waiting
// messages and its composer's draft, each with its attachments, which come
// back in the chat's composer when it is next shown (`draft_from_fields`).
// The panels keep the same as it changes; this catches what they did not
// hear of (a chat no panel shows).
void keep_chat_input_for_next_start(const runtime::App& app);

}  // namespace agent
