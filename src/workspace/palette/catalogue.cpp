/*
 * Assembles the palette's groups from fixed lists of actions, the window's chats and workspaces,
 * optional app-wide hooks and the action registry. build_catalogue calls one builder per group,
 * and add drops a group that comes back empty. The fixed lists also feed fixed_actions, which
 * command_entries consults so that the sweep of the registry does not list the same action twice.
 * Chats are handled alike: the live ones are gathered first, and their ids keep the stored copies
 * out.
 */
#include "workspace/palette/catalogue.h"

#include <algorithm>
#include <initializer_list>
#include <set>

#include "base/text.h"
#include "workspace/operations/palette_pick.h"
#include "workspace/root/actions.h"
#include "workspace/root/workspace.h"

namespace workspace::palette {

namespace {

using Words = std::initializer_list<std::string_view>;

// Default-constructs the action, so it suits only actions that mean something without data. The
// title and words are copied, but the icon stays a view and must outlive the entry, as the string
// literals passed here do.
template <gui::ActionType A>
PaletteEntry action_entry(std::string_view title, std::string_view icon, Words words) {
    PaletteEntry entry{
        .icon = icon, .target = PaletteAction{gui::AnyAction(A{})}, .title = std::string(title), .keywords = {}};
    for (std::string_view w : words) entry.keywords.emplace_back(w);
    return entry;
}

// The iterator pair constructs each string explicitly, which is needed because a string_view does
// not convert to a string implicitly.
std::vector<std::string> keywords(Words words) { return {words.begin(), words.end()}; }

std::vector<PaletteEntry> general_entries() {
    // The order here is the order shown. An action added to this list leaves the "Commands" group
    // by itself, because fixed_actions reads the same list.
    return {
        action_entry<NewSession>("New chat", "icons/square-pen.svg", {"session", "conversation"}),
        action_entry<NewTask>("New task in a worktree", "icons/git-branch.svg",
                              {"worktree", "branch", "task", "parallel"}),
        action_entry<FinishTask>("Finish this task", "icons/check.svg", {"worktree", "task", "done", "archive"}),
        action_entry<SideChat>("Side chat about this one", "icons/messages-square.svg",
                               {"aside", "btw", "question", "fork"}),
        action_entry<SwitchWorkspace>("Switch workspace\u2026", "icons/folders.svg",
                                      {"switch workspace", "workspaces", "recent", "project", "open recent"}),
        action_entry<AddProject>("Open a folder as a workspace", "icons/folder-plus.svg",
                                 {"open folder as workspace", "open", "folder", "project", "workspace"}),
        action_entry<NewWorkspace>("New workspace", "icons/square-pen.svg", {"empty", "chat", "workspace", "project"}),
        action_entry<AddFolderToWorkspace>("Add a folder to this workspace", "icons/folder-plus.svg",
                                           {"add folder to workspace", "multi", "root", "folder", "repository"}),
        action_entry<OpenInNewWindow>("Open this workspace in a new window", "icons/external-link.svg",
                                      {"open workspace in new window", "window", "move", "monitor", "detach"}),
        action_entry<RenameWorkspace>("Rename this workspace", "icons/replace.svg",
                                      {"rename workspace", "name", "workspace", "project"}),
        action_entry<OpenSettings>("Settings", "icons/settings.svg", {"preferences"}),
        action_entry<NewSlides>("New slides", "icons/presentation.svg",
                                {"presentation", "deck", "powerpoint", "pptx", "keynote", "artifact"}),
        action_entry<NewWhiteboard>(
            "New whiteboard", "icons/sticky-note.svg",
            {"board", "canvas", "sticky", "notes", "diagram", "flowchart", "brainstorm", "artifact"}),
        action_entry<SearchChats>("Search chats", "icons/search.svg", {"find", "history", "messages", "conversation"}),
        action_entry<ShowParallelRuns>("Parallel runs", "icons/gallery-vertical-end.svg",
                                       {"compare", "agents", "worktree", "side by side"}),
        action_entry<ShowInstructions>("Agent instructions", "icons/book-open.svg",
                                       {"agents.md", "claude.md", "gemini.md", "sync", "rules"}),
        action_entry<ShowSchedules>("Schedules", "icons/calendar-clock.svg",
                                    {"schedule", "cron", "timer", "summary", "nightly", "every"}),
        action_entry<ShowNetworkDrives>("Network drives", "icons/hard-drive.svg",
                                        {"ssh", "remote", "server", "samba", "smb", "share", "mapped", "drive"}),
        action_entry<ShowShortcuts>("Keyboard shortcuts", "icons/keyboard.svg",
                                    {"keys", "keymap", "hotkeys", "help", "cheat sheet"}),
        action_entry<ShowTour>("Welcome tour", "icons/sparkles.svg",
                               {"onboarding", "what's new", "features", "help", "intro"}),
        action_entry<ShowUsage>("Usage", "icons/chart-pie.svg", {"tokens", "cost", "spend", "context"}),
        action_entry<QuickChat>("Quick chat", "icons/message-square.svg",
                                {"floating", "popup", "overlay", "ask", "spotlight", "hotkey"}),
        action_entry<ToggleSidebar>("Show or hide the chat", "icons/panel-left.svg",
                                    {"toggle sidebar", "hide the sidebar", "toggle", "hide", "show", "fold", "list"}),
        action_entry<ToggleContextPanel>(
            "Show or hide the result pane", "icons/panel-right.svg",
            {"toggle tools", "hide the tools", "toggle", "hide", "show", "context", "panel", "column"}),
        action_entry<ToggleTerminal>(
            "Show or hide the terminal", "icons/square-terminal.svg",
            {"toggle terminal", "toggle bottom panel", "bottom panel", "toggle", "shell", "console"}),
        action_entry<ToggleZoom>("Let the result pane fill the window", "icons/maximize.svg",
                                 {"maximize panel", "maximize", "zoom", "full", "editor"}),
        action_entry<ResetLayout>("Reset the layout", "icons/layout-grid.svg",
                                  {"reset layout", "panes", "default", "restore", "arrange"}),
    };
}

// The result pane's tools, the Terminal after the Tests.
std::vector<PaletteEntry> panel_entries() {
    // The entries share both keywords, so typing "panel" or "tab" brings up the whole group.
    return {
        action_entry<ShowFiles>("Show Files", "icons/files.svg", {"panel", "tab"}),
        action_entry<ShowChanges>("Show Git", "icons/git-branch.svg", {"panel", "tab"}),
        action_entry<ShowPulls>("Show PRs", "icons/git-pull-request.svg", {"panel", "tab"}),
        action_entry<ShowBrowser>("Show Browser", "icons/globe.svg", {"panel", "tab"}),
        action_entry<ShowDevices>("Show Devices", "icons/tablet-smartphone.svg", {"panel", "tab"}),
        action_entry<ShowRuns>("Show Run", "icons/play.svg", {"panel", "tab"}),
        action_entry<ShowTests>("Show Tests", "icons/flask-conical.svg", {"panel", "tab"}),
        action_entry<ShowTerminal>("Show Terminal", "icons/terminal.svg", {"panel", "tab"}),
        action_entry<ShowLogcat>("Show Logcat", "icons/scroll-text.svg", {"panel", "tab"}),
    };
}

std::vector<PaletteEntry> file_entries() {
    return {
        action_entry<files::QuickOpen>("Go to a file", "icons/file.svg", {"go to file", "open", "find", "fuzzy"}),
        action_entry<files::FindInProject>("Search in the workspace", "icons/search.svg",
                                           {"search in workspace", "grep", "text"}),
    };
}

std::vector<PaletteEntry> view_entries() {
    // Some titles use other words than their action, and the keywords bridge the gap: "github"
    // finds "Show Reviews" only through them.
    return {
        action_entry<ShowWorkspacesView>(
            "Show the Bridge", "icons/ship-wheel.svg",
            {"workspaces view", "show workspaces", "agents", "tasks", "home", "view", "board"}),
        action_entry<ShowChatsView>("Show Chats (the chats that need no folder)", "icons/messages-square.svg",
                                    {"view", "chat", "chats", "no folder", "loose", "scratch"}),
        action_entry<browser::OpenChromeExtensionSettings>(
            "Let agents use your Chrome", "icons/globe.svg",
            {"chrome", "edge", "brave", "browser", "extension", "agents", "tab group"}),
        action_entry<ShowGitHubView>("Show Reviews", "icons/git-pull-request.svg",
                                     {"github view", "show github", "github", "view", "pull", "review", "pr"}),
        action_entry<ShowArtifacts>("Show Artifacts", "icons/shapes.svg",
                                    {"artifact", "page", "published", "made", "library"}),
    };
}

// Kept apart from utility_entries so that fixed_actions can name this action without asking the
// hooks for the tools.
PaletteEntry utilities_entry() {
    return action_entry<ShowUtilities>("Utilities", "icons/wrench.svg",
                                       {"tools", "convert", "format", "encode", "decode"});
}

std::vector<PaletteEntry> appearance_entries() {
    return {
        action_entry<UseSystemAppearance>("Use system appearance", "icons/palette.svg", {"theme", "auto"}),
        action_entry<UseLightAppearance>("Use light appearance", "icons/sun.svg", {"theme"}),
        action_entry<UseDarkAppearance>("Use dark appearance", "icons/moon.svg", {"theme"}),
        action_entry<DesignTheme>("Design a theme with an agent", "icons/palette.svg",
                                  {"theme", "colors", "customize", "mod", "look"}),
    };
}

// Whatever the screen shows, the fixed entries name these.
const std::set<gui::ActionTypeId>& fixed_actions() {
    // Built once, on the first call, since the fixed lists do not depend on the window. A new
    // fixed list has to be joined in here too, otherwise its described actions would turn up again
    // under "Commands".
    static const std::set<gui::ActionTypeId> named = [] {
        std::set<gui::ActionTypeId> ids;
        std::vector<PaletteEntry> all = general_entries();
        // Each list is taken by value because the elements of an initializer list are const; the
        // entries can then be moved out of that copy.
        for (auto list : {panel_entries(), file_entries(), view_entries(), appearance_entries()})
            all.insert(all.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        all.push_back(utilities_entry());
        // std::get throws for any other kind of target, so the lists joined above may hold only
        // PaletteAction entries. That is why utilities_entry is used and not utility_entries,
        // whose tools are PaletteUtility targets.
        for (const PaletteEntry& e : all) ids.insert(std::get<PaletteAction>(e.target).action.type_id());
        return ids;
    }();
    return named;
}

// Has static storage, so the span that left_out_actions returns stays valid. A name ending in "::"
// covers a whole family of actions, any other name a single one.
constexpr LeftOutAction left_out[] = {
    {"menu::", "the keys of the menu or dialog in front, which the palette itself is while it is open"},
    {"picker::", "the palette's own keys, and those of the other lists in a dialog"},
    {"tree::", "moves in the tree that has the keyboard, which the palette takes away from it"},
    {"tab_bar::", "moves in the tab strip that has the keyboard"},
    {"text_input::", "the editing keys of the text field in front, which the palette's own field takes"},
    {"quick_chat::", "the keys of the quick chat window, which a workspace window does not answer"},
    {"terminal::TerminalKey", "it carries the key it sends, so there is no command without it"},
    {"workspace::ToggleCommandPalette", "it opens the palette, which is open already"},
};

bool ends_in_separator(std::string_view name) { return name.ends_with("::"); }

// Keeps the rule that a group in the catalogue has entries. The name is stored as a view, so
// callers pass string literals.
void add(PaletteCatalogue& catalogue, std::string_view name, std::vector<PaletteEntry> entries) {
    if (!entries.empty()) catalogue.push_back(PaletteGroup{.name = name, .entries = std::move(entries)});
}

// The word shown at the end of a live chat's title. chat_entries skips states above 3 before
// asking for it, so there the default case stands for state 3 alone.
std::string_view state_word(std::uint8_t state) {
    switch (state) {
        case 0:
            return "needs you";
        case 1:
            return "working";
        case 2:
            return "failed";
        default:
            return "finished";
    }
}

// The sort key for live chats, where 3 marks a state that is not listed at all. States 2 and 3
// share a rank, so failed and finished chats keep the hook's order among themselves: states 3, 0,
// 2, 1 come out as 0, 1, 3, 2.
int state_rank(std::uint8_t state) {
    switch (state) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
        case 3:
            return 2;
        default:
            return 3;
    }
}

// Live chats first (those waiting for the user first), then the newest
// stored chats that are not live.
std::vector<PaletteEntry> chat_entries(const Workspace& workspace, runtime::App& app) {
    std::vector<PaletteEntry> entries;
    // Ids of the live chats already entered, looked up below so that a chat is not listed again as
    // a stored one.
    std::set<std::int64_t> listed;
    const auto* hooks = app.try_global<PaletteHooks>();
    // Both the global and its function may be absent, in which case only stored chats are listed.
    if (hooks && hooks->live_chats) {
        std::vector<PaletteLiveChat> live = hooks->live_chats(workspace, app);
        std::ranges::stable_sort(live, {}, [](const PaletteLiveChat& c) { return state_rank(c.state); });
        for (const PaletteLiveChat& chat : live) {
            // Skipped before its id is recorded, so a chat in an unlisted state can still appear
            // among the stored ones.
            if (state_rank(chat.state) == 3) continue;
            listed.insert(chat.chat);
            // Both branches are wrapped in PaletteTarget because the two structs have no common
            // type for the conditional to yield.
            PaletteTarget target = chat.open_by_id ? PaletteTarget(PaletteChatById{chat.chat})
                                                   : PaletteTarget(PaletteChat{chat.workspace, chat.chat});
            // A chat "Fix build" with second "app" and state 1 is titled "Fix build · app ·
            // working". The state is part of the title, so typing "working" finds it.
            entries.push_back(PaletteEntry{
                .icon = "icons/message-square.svg",
                .target = std::move(target),
                .title = chat.title + " \u00b7 " + chat.second + " \u00b7 " + std::string(state_word(chat.state)),
                .keywords = keywords({"chat", "agent"})});
        }
    }
    // Points at the chat and the workspace's name instead of copying them, so sorting and cutting
    // the list stay cheap. Both must remain in place until the entries are built.
    struct Stored {
        const store::Session* chat;
        const std::string* workspace;
    };
    // Holds on to the chat lists because stored points into them; letting one go at the end of its
    // round could leave those pointers dangling.
    std::vector<ChatList> lists;
    std::vector<Stored> stored;
    for (const store::Project& project : workspace.workspaces) {
        ChatList chats = workspace.screen_of(project.id, app);
        for (const store::Session& chat : *chats)
            if (!listed.contains(chat.id)) stored.push_back(Stored{&chat, &project.name});
        lists.push_back(std::move(chats));
    }
    // Sorts the chats of all workspaces together, newest first, before the cut below. Cutting
    // first would favour the workspaces that come early in the list. Chats with equal times keep
    // the order in which they were gathered.
    std::ranges::stable_sort(stored, std::greater<>{}, [](const Stored& s) { return s.chat->updated_at; });
    // Live chats do not count towards the limit: 3 live and 65 stored ones give 43 entries.
    if (stored.size() > stored_chat_limit) stored.resize(stored_chat_limit);
    for (const Stored& s : stored)
        entries.push_back(PaletteEntry{.icon = "icons/message-square.svg",
                                       .target = PaletteChat{s.chat->project_id, s.chat->id},
                                       .title = s.chat->title + " \u00b7 " + *s.workspace,
                                       .keywords = keywords({"chat"})});
    return entries;
}

std::vector<PaletteEntry> workspace_entries(const Workspace& workspace) {
    const bool screen_in_front = workspace.front.kind == FrontView::Kind::Workspace;
    std::vector<PaletteEntry> entries;
    for (const store::Project& project : workspace.workspaces) {
        // The current workspace is left out only while its screen is in front. With workspaces 1
        // and 2 and 1 current, the list holds just 2; once another view is in front it holds both,
        // so that 1 can be reached again.
        if (screen_in_front && workspace.current == project.id) continue;
        entries.push_back(PaletteEntry{.icon = "icons/folder.svg",
                                       .target = PaletteWorkspace{project.id},
                                       .title = "Open " + project.name,
                                       .keywords = keywords({"workspace", "project", "switch"})});
    }
    return entries;
}

std::vector<PaletteEntry> utility_entries(runtime::App& app) {
    // This entry comes first and does not depend on the hooks, so the group is present even when
    // no tools are offered.
    std::vector<PaletteEntry> entries{utilities_entry()};
    const auto* hooks = app.try_global<PaletteHooks>();
    if (!hooks || !hooks->utility_tools) return entries;
    for (PaletteTool& tool : hooks->utility_tools())
        entries.push_back(PaletteEntry{.icon = "icons/wrench.svg",
                                       .target = PaletteUtility{.tool = std::move(tool.id), .argument = {}},
                                       .title = tool.group + ": " + tool.name,
                                       .keywords = std::move(tool.keywords)});
    return entries;
}

// Without a line break, find returns npos and substr then yields the whole text.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// Every other command that says what it does and can be sent as it is.
std::vector<PaletteEntry> command_entries() {
    std::vector<PaletteEntry> entries;
    for (const gui::ActionInfo* info : gui::ActionRegistry::global().all()) {
        // The description becomes the title, so an action without one has nothing to show. The
        // fixed actions are matched by type, the left-out ones by name.
        if (info->description.empty() || fixed_actions().contains(info->type) || is_left_out(info->name)) continue;
        // Building from a null Json tries whether the action can do without arguments. One that
        // refuses is passed over, and the rest of the registry is still listed.
        base::Result<gui::AnyAction> action = info->build(base::Json());
        if (!action) continue;
        // The words of the name form a single keyword, not one each, so that a search such as
        // "format json" can match across the space between them.
        entries.push_back(PaletteEntry{.icon = "icons/command.svg",
                                       .target = PaletteAction{std::move(*action)},
                                       .title = std::string(first_line(info->description)),
                                       .keywords = {action_name_words(info->name)}});
    }
    return entries;
}

}  // namespace

std::span<const LeftOutAction> left_out_actions() { return left_out; }

// A prefix entry matches any name that starts with it, while a full name must match exactly:
// "menu::" covers every action of that family, but "terminal::TerminalKey" would not cover a
// longer name that begins the same way.
bool is_left_out(std::string_view action_name) {
    return std::ranges::any_of(left_out, [&](const LeftOutAction& a) {
        return ends_in_separator(a.name) ? action_name.starts_with(a.name) : action_name == a.name;
    });
}

// Walks the name once, lowering letters and putting spaces where words begin. "files::ToJSONFile"
// becomes "files to json file": the two colons give one space, and the F splits off because a
// small letter follows it.
std::string action_name_words(std::string_view name) {
    std::string words;
    // Adds no space at the start or after another space, so a separator followed by a capital
    // still gives a single one.
    auto space = [&] {
        if (!words.empty() && words.back() != ' ') words += ' ';
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == ':' || c == '_') {
            space();
            continue;
        }
        const bool upper = c >= 'A' && c <= 'Z';
        // A capital starts a word, but for the inner letters of a run of
        // capitals ("JSON" in "ToJSONFile").
        if (upper && i > 0) {
            const bool after_upper = name[i - 1] >= 'A' && name[i - 1] <= 'Z';
            const bool before_lower = i + 1 < name.size() && name[i + 1] >= 'a' && name[i + 1] <= 'z';
            // A capital at the end of a run has no small letter after it and stays with the run,
            // so "ShowUI" gives "show ui".
            if (!after_upper || before_lower) space();
        }
        words += base::ascii_lower(c);
    }
    return words;
}

// The order of the calls is the order of the groups in the palette, and PaletteIndex::filter keeps
// it.
PaletteCatalogue build_catalogue(const Workspace& workspace, runtime::App& app) {
    PaletteCatalogue catalogue;
    add(catalogue, "Chats", chat_entries(workspace, app));
    add(catalogue, "General", general_entries());
    // A current id is not enough: the workspace must also have a screen in this window. Without
    // one, the actions of these two groups are not listed anywhere, since fixed_actions keeps them
    // out of "Commands" regardless.
    if (workspace.current && workspace.screens.contains(*workspace.current)) {
        add(catalogue, "Panels", panel_entries());
        add(catalogue, "Files", file_entries());
    }
    add(catalogue, "Views", view_entries());
    add(catalogue, "Workspaces", workspace_entries(workspace));
    add(catalogue, "Utilities", utility_entries(app));
    add(catalogue, "Appearance", appearance_entries());
    add(catalogue, "Commands", command_entries());
    return catalogue;
}

}  // namespace workspace::palette
