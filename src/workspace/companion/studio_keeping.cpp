// The studio windows' unexported edits across an ending nobody answered: a
// signal or the display's loss would otherwise take an edit with it that
// Ctrl+Q asks about. The keeper stores them with the forms' typed text
// (beside the database when the store refuses); the next start opens each
// again, unexported, as a step that can be undone.

#include <fmt/format.h>

#include "base/base64.h"
#include "base/log.h"
#include "base/utf8.h"
#include "gui/window.h"
#include "kit/notification.h"
#include "store/kept_typing.h"
#include "workspace/app/app_actions.h"
#include "workspace/app_state.h"
#include "workspace/companion/frame.h"
#include "workspace/companion/studio_window.h"
#include "workspace/root/windows.h"

namespace workspace::studio_window {

namespace {

namespace fs = std::filesystem;

// This label marks the history step that take_kept_edit records, for pictures and videos alike.
constexpr std::string_view studio_kept_step_label = "Kept when Quillmarch last ended";
constexpr std::string_view studio_kept_back_words =
    "This edit was kept when Quillmarch last ended without exporting it; it is back, and still not exported.";

// Null when the app has no AppState global; keeping and reopening then both return without doing
// anything. The pointer goes to the store held by AppState, so it is only good while that global
// stands.
const store::StoreHandle* studio_kept_store(const runtime::App& app) {
    const auto* state = app.try_global<AppState>();
    return state ? &state->store() : nullptr;
}

// The edit of a document with its file and workspace, as one kept field.
std::string studio_kept_text(const fs::path& path, bool picture, std::optional<std::int64_t> workspace,
                             base::Json edit) {
    // read_studio_kept must find path, picture and edit under these same names, or it refuses the
    // whole text. Only workspace may come back empty.
    base::Json kept = base::Json::object();
    // A path is bytes: written so that one that is not UTF-8 comes back whole.
    kept["path"] = base::base64_encode(std::string_view(path.native()));
    kept["picture"] = picture;
    kept["workspace"] = workspace ? base::Json(*workspace) : base::Json(nullptr);
    kept["edit"] = std::move(edit);
    return base::to_json_text(kept);
}

// A kept edit whose text has passed read_studio_kept's checks: the path is absolute, but the edit
// is still plain JSON. take_kept_edit parses that into a picture's or a video's edit.
struct KeptEdit {
    fs::path path;
    bool picture = true;
    std::optional<std::int64_t> workspace;
    base::Json edit;
};

// Checks the text in stages and stops at the first that fails: the JSON, the fields, the base64,
// then the path. The caller reports the error and goes on with the next kept edit.
base::Result<KeptEdit> read_studio_kept(std::string_view text) {
    const base::Json json = QM_TRY(base::parse_json(text));
    // Text can be valid JSON and still be no object, such as a list. The three lookups are then
    // skipped and come out empty, so that case ends in the same error as a missing field.
    const std::optional<std::string> path = json.is_object() ? base::json_string(json, "path") : std::nullopt;
    const std::optional<bool> picture = json.is_object() ? base::json_bool(json, "picture") : std::nullopt;
    const base::Json* edit = json.is_object() ? base::json_object(json, "edit") : nullptr;
    if (!path || !picture || !edit) return base::fail("the kept studio edit names no file, kind or edit");
    std::string bytes = QM_TRY(base::base64_decode(*path));
    // The empty test has to come first, since front() on an empty string is undefined. A relative
    // path is refused because it would depend on the working directory of the new run: "/a/b.png"
    // passes, "b.png" does not.
    if (bytes.empty() || bytes.front() != '/') return base::fail("the kept studio edit's file is no absolute path");
    return KeptEdit{.path = fs::path(std::move(bytes)),
                    .picture = *picture,
                    .workspace = base::json_i64(json, "workspace"),
                    .edit = *edit};
}

void tell_studio_kept(runtime::App& app, std::string words) {
    // Logged first, because the notification below moves the words away. With no main window the
    // log is the only place they reach.
    QM_WARN("{}", words);
    if (auto main = main_window(app))
        (void)kit::notify(*main->window, kit::Notification{.id = {},
                                                           .title = "A studio edit was not put back",
                                                           .message = std::move(words),
                                                           .kind = gui::NotificationKind::Error,
                                                           .auto_hide = std::nullopt});
}

}  // namespace

// Reads the window and changes nothing in it. The result is empty when there is nothing unsaved,
// and also when a video editor offers no document to read the edit from.
std::optional<std::string> StudioWindow::kept_edit_text(const runtime::App& app) const {
    if (!has_unsaved_changes(app)) return std::nullopt;
    if (const auto* image = std::get_if<Image>(&m_editor)) {
        const studio::ImageDocument& document = image->editor.read(app).document().read(app);
        return studio_kept_text(m_path, true, document.workspace_id, document.edit().to_json());
    }
    const auto& video = std::get<StudioVideoEditor>(m_editor);
    // The editor's document function may be unset, and calling an empty std::function throws.
    if (!video.document) return std::nullopt;
    const studio::VideoDocument& document = video.document(app).read(app);
    return studio_kept_text(m_path, false, document.workspace_id, document.edit().to_json());
}

// The JSON is parsed before the document is touched, so an edit that does not parse returns its
// error with the history as it was.
base::Result<void> StudioWindow::take_kept_edit(const base::Json& edit, Cx& cx) {
    runtime::App& app = cx.app();
    const runtime::Instant now = app.now();
    if (const auto* image = std::get_if<Image>(&m_editor)) {
        studio::ImageEdit kept = QM_TRY(studio::ImageEdit::from_json(edit));
        image->editor.read(app).document().update(
            app, [&](studio::ImageDocument& document, runtime::Context<studio::ImageDocument>& dcx) {
                // A break on each side keeps the kept edit from merging with the step before it or
                // the one after, so that one undo takes back this edit and nothing else.
                document.history.break_merge();
                document.history.record(studio_kept_step_label, std::move(kept));
                document.history.break_merge();
                document.edit_changed(now);
                dcx.notify();
            });
    } else {
        const auto& video = std::get<StudioVideoEditor>(m_editor);
        if (!video.document) return base::fail("this build's video editor cannot take an edit back");
        studio::VideoEdit kept = QM_TRY(studio::VideoEdit::from_json(edit));
        video.document(app).update(app,
                                   [&](studio::VideoDocument& document, runtime::Context<studio::VideoDocument>& dcx) {
                                       document.history.break_merge();
                                       document.history.record(studio_kept_step_label, std::move(kept));
                                       document.history.break_merge();
                                       document.edit_changed(now);
                                       dcx.notify();
                                   });
    }
    // The constructor observes only a picture's document. For a video this call is what has the
    // header's unsaved mark drawn again.
    cx.notify();
    return {};
}

// Collects the text of each open window first and stores them together under one key. Nobody is
// asked anything here.
void keep_unexported_edits(runtime::App& app) {
    const store::StoreHandle* store = studio_kept_store(app);
    if (!store || !app.has_global<StudioWindows>()) return;
    store::TypedFields fields;
    for (const auto& [key, entry] : app.global<StudioWindows>().by_path) {
        // The registry holds its views weakly, so an entry whose view is already gone is passed
        // over.
        auto view = entry.view.upgrade();
        if (!view) continue;
        if (auto text = view.read(app).kept_edit_text(app)) {
            QM_INFO("keeping the unexported studio edit of {}", base::lossy_utf8(view.read(app).path().native()));
            // The fields are numbered by how many there are already: the first edit becomes "1",
            // the second "2". A window with nothing to keep uses up no number. The file's path is
            // inside the text, so the name only has to be unique.
            fields.emplace(std::to_string(fields.size() + 1), std::move(*text));
        }
    }
    // Nothing unexported leaves the key as it was: an edit the last start
    // could not open stays for the next.
    if (!fields.empty()) store::keep_typed(*store, std::string(kept_edits_key), std::move(fields));
}

// Each edit goes through the same steps: read it, open its window, find that window's view, put
// the edit back and say so there. An edit that fails on the way does not stop the ones after it.
void reopen_kept_edits(runtime::App& app) {
    const store::StoreHandle* store = studio_kept_store(app);
    if (!store) return;
    const store::TypedFields kept = store::kept_typed(*store, kept_edits_key);
    if (kept.empty()) return;
    for (const auto& [field, text] : kept) {
        auto edit = read_studio_kept(text);
        if (!edit) {
            tell_studio_kept(app, fmt::format("A studio edit kept when Quillmarch last ended does not read: {}",
                                              edit.error().with_causes()));
            continue;
        }
        const std::string name = file_display_name(edit->path);
        // A file gone since opens as the studio shows any file it cannot
        // read, with its reason; the edit is in its history all the same.
        if (auto opened = open_studio_window(edit->path, edit->workspace, app); !opened) {
            tell_studio_kept(app, fmt::format("The edit of {} kept when Quillmarch last ended was not opened again: {}",
                                              name, opened.error().with_causes()));
            continue;
        }
        // open_studio_window returns no view, so it is looked up here under the key that function
        // registered. The path must be resolved the same way: a link /a/x.png to /b/y.png is
        // registered as /b/y.png and would not be found under its own name.
        const auto& registry = app.global<StudioWindows>();
        auto entry = registry.by_path.find(StudioWindows::key(canonical_or_given(edit->path)));
        if (entry == registry.by_path.end()) continue;
        const std::uint64_t window_id = entry->second.window_id;
        // Starts as a failure, since the update does not run its function when the view is gone;
        // this error then stands and is reported below.
        base::Result<void> taken = base::fail("its window closed");
        (void)entry->second.view.update(
            app, [&](StudioWindow& window, StudioWindow::Cx& cx) { taken = window.take_kept_edit(edit->edit, cx); });
        if (!taken) {
            tell_studio_kept(
                app, fmt::format("The edit of {} kept when Quillmarch last ended could not be put back: {}", name,
                                 taken.error().with_causes()));
            continue;
        }
        if (gui::Window* window = find_companion_window(window_id))
            show_notice(*window, "studio-kept-edit", std::string(studio_kept_back_words));
    }
    // Each edit is the window's again (kept anew at the next ending nobody
    // answers), or was named above.
    store::forget_typed(*store, std::string(kept_edits_key));
}

}  // namespace workspace::studio_window
