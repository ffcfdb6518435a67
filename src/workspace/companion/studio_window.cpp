/*
 * Shows one picture or video per companion window, with a chat beside the editor when a workspace
 * is known. open_studio_window makes the editor, the view and the window in that order, then
 * attaches the window to the view and registers it by path, so that a second request brings it
 * forward. A close or a quit ends in should_close, which refuses while edits are unsaved and
 * leaves the rest to the answer. The StudioWindows global is shared by the windows: it holds the
 * registry, with weak handles, and the chat column's memory.
 */
#include "workspace/companion/studio_window.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include <QWidget>

#include "agent/panel_views/chat_panel_view.h"
#include "base/utf8.h"
#include "files/file_ops.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/dialog.h"
#include "kit/notification.h"
#include "kit/theme.h"
#include "platform/drive_map.h"
#include "platform/paths.h"
#include "studio_picture/picture_document.h"
#include "workspace/app/app_actions.h"
#include "workspace/app_state.h"
#include "workspace/companion/file_window.h"
#include "workspace/companion/page_close.h"
#include "workspace/root/actions.h"
#include "workspace/root/window_close.h"
#include "workspace/screen/file_hosts.h"

namespace workspace {

namespace fs = std::filesystem;

// "/a/b.png" gives "b.png". A path that ends in a slash has an empty filename(), so "/a/" gives
// "/a/" and a title is not left blank.
std::string file_display_name(const fs::path& path) {
    const fs::path name = path.filename();
    return base::lossy_utf8(name.empty() ? path.native() : name.native());
}

}  // namespace workspace

namespace workspace::studio_window {

namespace {

constexpr std::string_view empty_text =
    "Describe the change; it shows here as the agent makes it, and you can undo any step. Nothing is saved until you "
    "say so.";
constexpr std::string_view picture_hint = "Describe the edit: crop to the dialog, blur the email, add a title…";
constexpr std::string_view video_hint = "Describe the edit: cut the loading, speed up the build, label each step…";

// Makes the global on first use, so callers can read it without a test. The release handler and
// may_quit test for it instead, because without it they have nothing to do.
const StudioWindows& windows_of(runtime::App& app) {
    if (!app.has_global<StudioWindows>()) app.set_global(StudioWindows{});
    return app.global<StudioWindows>();
}

// Writes the chat column's memory back for the next window: the constructor starts its column from
// it. Windows already open keep the column they have.
void remember(runtime::App& app, const ChatMemory& memory) {
    (void)windows_of(app);
    app.update_global<StudioWindows>([&](StudioWindows& w) { w.memory = memory; });
}

// Asks the window's guard at each close the system requests; a refused
// close keeps the window, and with it the view.
std::optional<store::StoreHandle> store_of(const runtime::App& app) {
    // Empty when there is no AppState; a studio window still opens then, but without a chat.
    const auto* state = app.try_global<AppState>();
    return state ? std::optional(state->store()) : std::nullopt;
}

}  // namespace

// The result decides which window a file belongs to. Opening a file and looking up its window
// afterwards must both go through here, or one file could end up under two keys.
fs::path canonical_or_given(const fs::path& path) {
    // A file on a drive is not looked at on the window's thread: its window
    // goes by the path as given.
    if (platform::drive_at(path)) return path.lexically_normal();
    return platform::canonical_path(path).value_or(path);
}

// The picture and video texts differ in the hint, the media word and the way the note tells the
// agent to look at the file. Names go through lossy_utf8 because a path may hold bytes that are
// not UTF-8, while these are texts.
StudioChatTexts studio_chat_texts(const fs::path& path, StudioMedia media) {
    const bool picture = media == StudioMedia::Picture;
    const std::string note = fmt::format(
        "[Quillmarch Studio] The user is editing the {} {} in Studio, beside this chat. Change it only with the "
        "studio_* tools: {}, studio_edit to change it (each change shows to the user at once and can be undone). Save "
        "with studio_export only when the user asks; never edit the file by other means.",
        picture ? "picture" : "video", base::lossy_utf8(path.native()),
        picture ? "studio_get to look at it" : "studio_get to look at it (with `at` for the moments to see)");
    return {.title = fmt::format("Edit {} with an agent", file_display_name(path)),
            .empty_text = std::string(empty_text),
            .hint = std::string(picture ? picture_hint : video_hint),
            .note = note};
}

// Tidies the path as text only, without looking at the disk, so links must have been followed
// before. "/a/./b/../c.png" becomes "/a/c.png". Normalizing leaves a trailing slash in place, so
// the loop strips it, and the size test keeps "/" itself from becoming empty.
std::string StudioWindows::key(const fs::path& path) {
    std::string text = path.lexically_normal().native();
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return text;
}

// ----- The window's view

StudioWindow::StudioWindow(fs::path path, Editor editor, std::optional<store::Project> workspace, Cx& cx)
    : m_path(std::move(path)), m_editor(std::move(editor)) {
    // The view is built before its window exists: m_window_id stays 0 until attach, so nothing
    // here may look the window up.
    runtime::App& app = cx.app();
    // The editor draws itself; the header's unsaved mark follows the document.
    if (const auto* image = std::get_if<Image>(&m_editor))
        m_subscriptions.push_back(
            cx.observe(image->editor.read(app).document(), [](StudioWindow&, Cx& wcx) { wcx.notify(); }));
    // Takes the window out of the registry when its view is released; otherwise by_path would go
    // on holding an entry for a file closed long ago.
    cx.on_release([](StudioWindow& self, runtime::App& a) {
        if (!a.has_global<StudioWindows>()) return;
        a.update_global<StudioWindows>([&](StudioWindows& registry) {
            // A window opened since for the same file keeps its entry.
            auto it = registry.by_path.find(StudioWindows::key(self.m_path));
            // The ids are compared because the path alone is not enough. If window 7 is closed and
            // the file opens again as window 9 before view 7 is released, the entry names 9 and
            // must stay.
            if (it != registry.by_path.end() && it->second.window_id == self.m_window_id) registry.by_path.erase(it);
        });
    });
    m_column = ChatColumn::remembered(studio_frame, windows_of(app).memory);

    const std::optional<store::StoreHandle> store = store_of(app);
    // Without a workspace and a store the window is an editor only. m_chat stays empty, and
    // attach, on_chat_event and render each test for that.
    if (!workspace || !store) return;
    // Held in a local so that the starters function below can capture the value and does not
    // depend on this view's address or lifetime.
    const StudioMedia kind = media();
    const StudioChatTexts texts = studio_chat_texts(m_path, kind);
    auto panel = make_window_chat_panel(
        *store, *workspace,
        agent::ArtifactContext{.title = texts.title,
                               .context_text = [note = texts.note] { return note; },
                               .own_tools = true,
                               .edit_folder = std::nullopt,
                               .empty_text = texts.empty_text,
                               // The starter's id comes back with its choice.
                               .starters =
                                   [kind] {
                                       std::vector<agent::CustomStarter> starters;
                                       // Only the preset's id travels as the prompt. on_chat_event
                                       // finds the real text by that id when the starter is
                                       // chosen, so both sides must draw on the same presets.
                                       for (const ChatStarter& s : studio_starters(kind))
                                           starters.push_back(
                                               {.title = s.title, .subtitle = s.subtitle, .prompt = s.id});
                                       return starters;
                                   },
                               .hint = texts.hint,
                               .folder = m_path.has_parent_path() ? std::optional(m_path.parent_path()) : std::nullopt},
        std::nullopt, app);
    m_subscriptions.push_back(cx.subscribe<agent::ChatPanelEvent>(
        panel, [](StudioWindow& w, const agent::ChatPanelEvent& event, Cx& wcx) { w.on_chat_event(event, wcx); }));
    m_chat = std::move(panel);
    m_chat_workspace = std::move(workspace);
}

// Must run once the window is open and before anything asks for it by id: the close question's
// answer, chat notices and the release handler all rely on the id set here.
void StudioWindow::attach(gui::Window& window, Cx& cx) {
    m_window_id = window.id();
    if (m_chat && m_chat_workspace)
        m_cli_form =
            make_window_cli_form(*m_chat, *m_chat_workspace, &window, redraw_later(cx.weak_entity()), cx.app());
}

// The variant has two alternatives, so whatever is not an Image is a video. A third would have to
// be handled here and wherever std::get<StudioVideoEditor> follows a failed Image test, since that
// call would throw.
StudioMedia StudioWindow::media() const {
    return std::holds_alternative<Image>(m_editor) ? StudioMedia::Picture : StudioMedia::Video;
}

// A chosen starter, a chat to open and a notice are each handled and end the call. Any other event
// of the panel only has the window drawn again.
void StudioWindow::on_chat_event(const agent::ChatPanelEvent& event, Cx& cx) {
    runtime::App& app = cx.app();
    if (!m_chat) return;
    // A copy of the handle, so that the updates below do not depend on m_chat staying as it is.
    const runtime::Entity<agent::ChatPanel> panel = *m_chat;
    if (const auto* chosen = std::get_if<agent::panel_event::Starter>(&event)) {
        // The list is kept in a local because the iterator found in it is used afterwards. An id
        // that matches no preset leaves the chat's draft alone.
        const auto presets = studio_presets(media());
        auto preset = std::ranges::find(presets, std::string_view(chosen->text), &StudioPreset::id);
        if (preset == presets.end()) return;
        panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) {
            p.set_draft(std::string(preset->prompt), std::string(preset->title), pcx);
        });
        return;
    }
    if (const auto* open = std::get_if<agent::panel_event::OpenChat>(&event)) {
        // Stays empty when the event names no chat, there is no store, the read fails or the
        // session is not found. The panel is told in each of these cases, with no session to show.
        std::optional<store::Session> row;
        if (open->chat_id)
            if (auto store = store_of(app))
                if (auto read = store::get_session(*store, *open->chat_id); read && *read) row = std::move(**read);
        panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { p.show_session(std::move(row), pcx); });
        return;
    }
    if (const auto* notice = std::get_if<agent::panel_event::WindowNotice>(&event)) {
        // The event carries no window, so it is found by id; if it has closed, the notice is
        // dropped.
        if (gui::Window* window = find_companion_window(m_window_id))
            kit::notify(*window, kit::Notification{.message = notice->notice.text,
                                                   .kind = notice->notice.kind == agent::PanelNotice::Kind::Error
                                                               ? gui::NotificationKind::Error
                                                               : gui::NotificationKind::Info});
        return;
    }
    cx.notify();
}

// Compares the edits by value and keeps no flag, so changes taken back until the edit equals the
// saved one count as saved again. A picture never saved is compared with an empty ImageEdit, which
// is why one just opened has nothing unsaved.
bool StudioWindow::has_unsaved_changes(const runtime::App& app) const {
    if (const auto* image = std::get_if<Image>(&m_editor)) {
        const studio::ImageDocument& document = image->editor.read(app).document().read(app);
        return document.edit() != document.saved_edit.value_or(studio::ImageEdit{});
    }
    const auto& video = std::get<StudioVideoEditor>(m_editor);
    // An editor that sets no such function counts as having nothing unsaved; calling the empty
    // function would throw.
    return video.has_unsaved_changes && video.has_unsaved_changes(app);
}

// The shared memory is read-only through windows_of, so a copy is changed and then written back
// with remember.
void StudioWindow::toggle_chat(Cx& cx) {
    ChatMemory memory = windows_of(cx.app()).memory;
    // The workspace:: is needed, since the bare name would find this member function instead.
    workspace::toggle_chat(m_column, memory, studio_frame, cx.app().now());
    remember(cx.app(), memory);
    cx.notify();
}

void StudioWindow::drag_chat_edge(float x, float left, float width, Cx& cx) {
    ChatMemory memory = windows_of(cx.app()).memory;
    // False means that the drag changed nothing, so there is nothing to remember or draw again.
    if (!workspace::drag_chat_edge(m_column, memory, studio_frame, x, left, width)) return;
    remember(cx.app(), memory);
    cx.notify();
}

// Never waits for the user: it puts the question up, refuses this close, and the answer comes
// later through the callbacks. "Close" sets m_close_confirmed and closes the window again, and on
// that second pass the first test lets it go.
bool StudioWindow::should_close(gui::Window& window, Cx& cx) {
    if (m_close_confirmed || !has_unsaved_changes(cx.app())) return true;
    // One question at a time: a second close brings the open one forward.
    if (m_asking) {
        window.activate();
        return false;
    }
    // Both answers must clear this. If it stayed set, later closes would only bring the window
    // forward, with no question left to answer.
    m_asking = true;
    // The question may still be open when the view is gone, so its callbacks hold the view weakly
    // and then find nothing to update.
    auto weak = cx.weak_entity();
    kit::confirm(window, kit::Confirmation{.id = "studio-close",
                                           .title = std::string(close_question),
                                           .message = std::string(close_detail),
                                           .confirm_label = "Close",
                                           .cancel_label = "Cancel",
                                           .danger = true,
                                           .on_confirm =
                                               [weak](gui::Window&, runtime::App& app) {
                                                   // Stays 0 if the view is gone by the time of the
                                                   // answer, and then no window is closed below.
                                                   std::uint64_t id = 0;
                                                   std::shared_ptr<const OwnQuitQuestion> quitting;
                                                   (void)weak.update(app, [&](StudioWindow& w, Cx&) {
                                                       w.m_asking = false;
                                                       w.m_close_confirmed = true;
                                                       // Taken out of the view now, because the view may be
                                                       // gone once its window closes. Leaving null behind
                                                       // also means that one answer resumes the quit only
                                                       // once.
                                                       quitting = std::exchange(w.m_asked_by_quit, nullptr);
                                                       id = w.m_window_id;
                                                   });
                                                   // Done outside the update above, since the close
                                                   // runs the window's guard, which updates this same
                                                   // view to call should_close.
                                                   if (id) (void)close_companion_window(id, app);
                                                   // The quit that asked goes on with the questions after this one.
                                                   if (quitting)
                                                       app.defer([quitting](runtime::App& a) { quitting->quit(a); });
                                               },
                                           .on_cancel =
                                               [weak](gui::Window&, runtime::App& app) {
                                                   std::shared_ptr<const OwnQuitQuestion> quitting;
                                                   (void)weak.update(app, [&](StudioWindow& w, Cx&) {
                                                       // m_close_confirmed stays false, so the next close
                                                       // with unsaved edits asks again.
                                                       w.m_asking = false;
                                                       quitting = std::exchange(w.m_asked_by_quit, nullptr);
                                                   });
                                                   // Null when the question came from a plain close;
                                                   // only a quit that is waiting has to be told that
                                                   // the window stays.
                                                   if (quitting) quitting->stay(app);
                                               },
                                           .default_button = kit::Confirmation::Default::Cancel});
    return false;
}

gui::Element StudioWindow::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    auto weak = cx.weak_entity();
    bool sliding = false;
    // The width for this moment of the slide, which differs from m_column.width while the chat
    // moves in or out. A further frame is requested only while it is sliding, so drawing stops by
    // itself once the chat has settled.
    const float shown = shown_chat_width(m_column, app.now(), sliding);
    if (sliding) window.request_animation_frame();
    gui::Element content = gui::div().id("studio-editor").size_full().flex_col();
    if (const auto* image = std::get_if<Image>(&m_editor))
        content.child(gui::view(image->editor));
    else
        content.child(std::get<StudioVideoEditor>(m_editor).render(window, app));
    // Turns an action on the view into a callback for the frame. The view is held weakly, so a
    // callback that outlives it does nothing.
    const auto act = [weak](auto fn) {
        return [weak, fn](gui::Window&, runtime::App& a) { (void)weak.update(a, fn); };
    };
    return render_chat_frame(
        ChatFrame{
            .kind = &studio_frame,
            .marker = ChatEdge{},
            .title = file_display_name(m_path),
            .unsaved = has_unsaved_changes(app),
            .chat_shown = m_column.shown,
            .chat_width = m_column.width,
            .shown_width = shown,
            .chat = m_chat ? std::optional(agent::render_chat_panel(
                                 *m_chat, window, app, agent::PanelViewOptions{.cli_handoff = m_cli_form != nullptr}))
                           : std::nullopt,
            .content = std::move(content),
            .workspace = std::nullopt,
            .toggle = act([](StudioWindow& w, Cx& wcx) { w.toggle_chat(wcx); }),
            .edge_moved =
                [weak](float x, float left, float width, gui::Window&, runtime::App& a) {
                    (void)weak.update(a, [&](StudioWindow& w, Cx& wcx) { w.drag_chat_edge(x, left, width, wcx); });
                },
            // Ctrl+W asks as the title bar's close does.
            .close = [](gui::Window& w, runtime::App& a) { (void)close_companion_window(w.id(), a); }},
        window, app);
}

// ----- Opening

base::Result<void> open_studio_window(const fs::path& given, std::optional<std::int64_t> workspace_id,
                                      runtime::App& app) {
    const fs::path path = canonical_or_given(given);
    const std::string key = StudioWindows::key(path);
    const StudioWindows& registry = windows_of(app);
    // An entry can name a window that is no longer open; the call then returns false and a new
    // window is made below. A window already open comes forward as it is, and workspace_id is not
    // looked at.
    if (auto it = registry.by_path.find(key); it != registry.by_path.end())
        if (file_window::bring_forward_if_open(it->second.window_id)) return {};

    // Stays empty without an id or a store, when the read fails, or when no such project exists.
    // None of these stops the opening: the window only has no chat, and the document is still
    // given workspace_id.
    std::optional<store::Project> workspace;
    if (workspace_id)
        if (auto store = store_of(app))
            if (auto read = store::get_project(*store, *workspace_id); read && *read) workspace = std::move(**read);

    StudioWindow::Editor editor;
    // A picture by its extension, every kind the studio reads and not only
    // the ones it writes; everything else opens as a video.
    if (files::is_studio_picture(path)) {
        const std::vector<fs::path> folders = workspace ? workspace->all_folders() : std::vector<fs::path>();
        auto document = studio::open_image_document(app, path, workspace_id, folders);
        editor = StudioWindow::Image{app.new_entity<studio::ImageEditor>(
            [&](studio::ImageEditor::Cx& ecx) { return studio::ImageEditor(document, ecx); })};
    } else {
        // The video component may not have installed its global, or may have left the function
        // unset. Both are refused here, before a view or a window is made.
        const auto* videos = app.try_global<StudioVideoEditors>();
        if (!videos || !videos->open) return base::fail(std::string(videos_not_available));
        editor = QM_TRY(videos->open(path, workspace_id, app));
    }
    auto root = app.new_entity<StudioWindow>(
        [&](StudioWindow::Cx& cx) { return StudioWindow(path, std::move(editor), std::move(workspace), cx); });
    // The window is given the view to hold. The guard, the own-work entry and the registry use
    // weak handles, since strong ones would keep the view alive after its window and its release
    // handler would not run.
    const runtime::WeakEntity<StudioWindow> weak = root.downgrade();
    auto opened = open_companion_window(app, gui::AnyView(root), CompanionKind::Studio,
                                        QString::fromStdString(file_display_name(path) + " — Studio"));
    // Nothing has been registered for the new window yet, so a failure can simply return.
    if (!opened) return base::fail(base::Error("opening Studio").with_cause(opened.error()));
    gui::Window& window = **opened;
    const std::uint64_t id = window.id();
    // Starts from allowed: if the window or its view cannot be found, the close goes through. A
    // refusal with no view to ask would leave a window that cannot be closed.
    guard_close(window, [weak, id, &app] {
        gui::Window* shown = find_companion_window(id);
        bool allowed = true;
        if (shown)
            (void)weak.update(app,
                              [&](StudioWindow& w, StudioWindow::Cx& wcx) { allowed = w.should_close(*shown, wcx); });
        return allowed;
    });
    // With a chat only this window holds, one question names both.
    note_window_own_work(
        app, id,
        OwnWork{.lost = [weak, name = file_display_name(path)](const runtime::App& a) -> std::optional<std::string> {
                    // Looked up anew at each call, so the answer follows the edits as they are
                    // then and not as they were at the opening. An empty result means there is
                    // nothing to lose.
                    const auto view = weak.upgrade();
                    if (!view || !view.read(a).has_unsaved_changes(a)) return std::nullopt;
                    return "The edits to " + name + " are not exported; the file itself was never changed.";
                },
                .let_go =
                    [weak](runtime::App& a) {
                        (void)weak.update(a, [](StudioWindow& w, StudioWindow::Cx&) { w.close_answered(); });
                    },
                // The edit is known at once.
                .learn = {}});
    root.update(app, [&](StudioWindow& w, StudioWindow::Cx& wcx) { w.attach(window, wcx); });
    (void)windows_of(app);
    app.update_global<StudioWindows>([&](StudioWindows& w) {
        // Replaces an entry that an earlier window left under the same key. A plain insert would
        // keep the old one, and later requests for the file would miss this window.
        w.by_path.insert_or_assign(key, StudioWindows::Entry{id, weak});
    });
    return {};
}

void open_from_file_view(const fs::path& path, gui::Window& window, runtime::App& app) {
    const auto* hosts = app.try_global<FileHosts>();
    if (files::is_slides_source(path)) {
        // The start installs the deck import; the wiring test asks it.
        if (hosts && hosts->import_deck) hosts->import_deck(path, app);
        return;
    }
    // A failure is shown in the window the user asked from, since there is no studio window to
    // show it in.
    if (auto opened = open_studio_window(path, std::nullopt, app); !opened)
        kit::notify(window, kit::Notification{.message = "Could not open Studio: " + opened.error().with_causes(),
                                              .kind = gui::NotificationKind::Error});
}

// With three windows, the first unchanged and the other two edited, the first allows the quit, the
// second puts up its question and false is returned. If the user answers "Close", the quit goes on
// and the third is asked. The map is unordered, so which window comes first is not fixed.
bool may_quit(runtime::App& app) {
    if (!app.has_global<StudioWindows>()) return true;
    // A copy, because asking a window may lead to a view's release, whose handler erases from
    // by_path. A walk over the map itself could then be left on an erased entry.
    std::vector<StudioWindows::Entry> entries;
    for (const auto& [key, entry] : app.global<StudioWindows>().by_path) entries.push_back(entry);
    for (const StudioWindows::Entry& entry : entries) {
        gui::Window* window = find_companion_window(entry.window_id);
        if (!window) continue;
        // Stays true when the view is already gone, so a dead entry cannot hold up the quit.
        bool allowed = true;
        (void)entry.view.update(
            app, [&](StudioWindow& w, StudioWindow::Cx& wcx) { allowed = w.should_close(*window, wcx); });
        // The first refusal stops the quit, its question up in its window;
        // the windows after it are not asked.
        if (!allowed) {
            // should_close has put the question up by now, but its answer comes later, so there is
            // still time to hand it the quit. The answer then resumes the quit or ends it; without
            // this it would settle only the one window.
            auto asked =
                std::make_shared<const OwnQuitQuestion>(bring_quit_question_forward(app, *window, close_question));
            (void)entry.view.update(app, [&](StudioWindow& w, StudioWindow::Cx&) { w.m_asked_by_quit = asked; });
            return false;
        }
    }
    return true;
}

void install_companion_windows(runtime::App& app) {
    // Made only when missing, because other parts set functions of their own in it, such as the
    // deck import. The update below fills in two and leaves the rest as they are.
    if (!app.has_global<FileHosts>()) app.set_global(FileHosts{});
    app.update_global<FileHosts>([](FileHosts& hosts) {
        hosts.open_file_window = [](const fs::path& path, runtime::App& a) {
            return file_window::open_lone_file_window(path, a);
        };
        hosts.open_studio = [](const fs::path& path, std::optional<std::int64_t> workspace, runtime::App& a) {
            return open_studio_window(path, workspace, a);
        };
    });
    app.set_global(QuitCheck{.may_quit = may_quit});
    keep_when_nobody_answers(app, keep_unexported_edits);
}

}  // namespace workspace::studio_window
