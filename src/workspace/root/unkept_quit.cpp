#include "workspace/root/unkept_quit.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/json.h"
#include "base/log.h"
#include "base/utf8.h"
#include "documents/file_view/file_view.h"
#include "documents/kept_copies.h"
#include "kit/dialog.h"
#include "store/kept_beside.h"
#include "store/kept_typing.h"
#include "workspace/app/app_actions.h"
#include "workspace/app_state.h"
#include "workspace/root/listed.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace {

// One question at a time; a quit asked for again while it is open waits
// for its answer.
struct UnkeptQuitQuestion {
    bool asking = false;
    // Whether the keeper's file would be taken now, tried off the UI thread
    // before the question: when it would, the text is handed over instead,
    // as at an ending nobody answers, and nothing is lost to ask about.
    bool trying = false;
    std::optional<base::Result<void>> tried;
    // What the key held before the hand-over (texts an earlier start could
    // not put back), which a cancelled quit puts back in its place.
    store::TypedFields kept_before;
    bool handed_over = false;
};

constexpr std::string_view question_id = unkept_quit_question;

// Room for the records around the texts.
constexpr std::size_t kept_documents_room = 4096;

store::TypedFields unkept_document_fields(runtime::App& app);

// The quit goes on without asking once the text is the keeper's; a later
// question cancelled takes it back, or the next start would put back
// changes the user went on with.
void hand_over_unkept_documents(runtime::App& app) {
    keep_unkept_documents(app);
    app.update_global<UnkeptQuitQuestion>([](UnkeptQuitQuestion& q) {
        q.tried.reset();
        q.handed_over = true;
    });
    mark_quit_answered(app, question_id);
}

void take_back_unkept_documents(runtime::App& app) {
    if (!app.has_global<UnkeptQuitQuestion>()) return;
    const auto* state = app.try_global<AppState>();
    std::optional<store::TypedFields> before;
    app.update_global<UnkeptQuitQuestion>([&](UnkeptQuitQuestion& q) {
        q.tried.reset();
        if (std::exchange(q.handed_over, false)) before = std::exchange(q.kept_before, {});
    });
    if (before && state) store::keep_typed(state->store(), std::string(unkept_documents_key), std::move(*before));
}

// None while the try runs; the quit is walked again once it answered.
std::optional<base::Result<void>> keeping_tried(runtime::App& app, std::size_t bytes) {
    if (const UnkeptQuitQuestion& q = app.global<UnkeptQuitQuestion>(); q.tried) return q.tried;
    if (app.global<UnkeptQuitQuestion>().trying) return std::nullopt;
    const auto* state = app.try_global<AppState>();
    if (!state) return base::Result<void>{};
    app.update_global<UnkeptQuitQuestion>([](UnkeptQuitQuestion& q) { q.trying = true; });
    app.spawn([store = state->store(), bytes](runtime::App& a) -> runtime::Task<void> {
           auto trying = a.background().spawn([store, bytes] {
               return std::pair(store::try_keeping_beside(store, bytes),
                                store::kept_typed(store, unkept_documents_key));
           });
           auto [tried, kept] = co_await std::move(trying);
           a.update_global<UnkeptQuitQuestion>([&](UnkeptQuitQuestion& q) {
               q.trying = false;
               q.tried = std::move(tried);
               q.kept_before = std::move(kept);
           });
           end_program(a, Ending::Asked);
       })
        .detach();
    return std::nullopt;
}

}  // namespace

bool may_quit_losing_unkept(runtime::App& app) {
    const std::vector<runtime::Entity<documents::FileView>> unkept = documents::unkept_documents(app);
    if (unkept.empty() || was_answered(app, question_id)) return true;
    // With no window to ask in there is nobody to answer: the quit goes on.
    const std::optional<OpenWindow> main = main_window(app);
    if (!main || !main->window) return true;
    if (!app.has_global<UnkeptQuitQuestion>()) app.set_global(UnkeptQuitQuestion{});
    if (app.global<UnkeptQuitQuestion>().asking) {
        main->window->activate();
        return false;
    }
    std::size_t bytes = kept_documents_room;
    for (const auto& [field, text] : unkept_document_fields(app)) bytes += text.size();
    const std::optional<base::Result<void>> tried = keeping_tried(app, bytes);
    if (!tried) return false;
    if (tried->has_value()) {
        hand_over_unkept_documents(app);
        return true;
    }
    std::vector<std::string> names;
    std::string reason;
    for (const auto& view : unkept) {
        const documents::FileView& v = view.read(app);
        names.push_back(v.identifying_path());
        if (reason.empty() && v.unkept_reason()) reason = *v.unkept_reason();
    }
    // Asked afresh at the next quit: the disk may have room by then.
    app.update_global<UnkeptQuitQuestion>([](UnkeptQuitQuestion& q) { q.tried.reset(); });
    app.update_global<UnkeptQuitQuestion>([](UnkeptQuitQuestion& q) { q.asking = true; });
    const auto answered = [](runtime::App& a) {
        a.update_global<UnkeptQuitQuestion>([](UnkeptQuitQuestion& q) { q.asking = false; });
    };
    confirm_quit(
        app, *main->window,
        kit::Confirmation{.id = std::string(question_id),
                          .title = "Quit without saving?",
                          .message = "The unsaved changes to " + listed(names) +
                                     " could not be kept for the next start, so quitting loses them. " + reason,
                          .confirm_label = "Quit",
                          .cancel_label = "Cancel",
                          .danger = true,
                          .on_confirm =
                              [answered](gui::Window&, runtime::App& a) {
                                  answered(a);
                                  // The questions after this one, and the pages' settling, still come.
                                  quit_answered(a, question_id);
                              },
                          .on_cancel =
                              [answered](gui::Window&, runtime::App& a) {
                                  answered(a);
                                  quit_cancelled(a);
                              },
                          .default_button = kit::Confirmation::Default::Cancel});
    return false;
}

void install_unkept_quit_question(runtime::App& app) {
    std::function<bool(runtime::App&)> before;
    if (const auto* check = app.try_global<QuitCheck>()) before = check->may_quit;
    app.set_global(QuitCheck{.may_quit = [before](runtime::App& a) {
        if (before && !before(a)) return false;
        return may_quit_losing_unkept(a);
    }});
    keep_when_nobody_answers(app, keep_unkept_documents);
    when_quit_cancelled(app, take_back_unkept_documents);
}

namespace {

struct KeptDocument {
    std::filesystem::path path;
    std::filesystem::path folder;
    std::string text;
};

// A path is bytes: kept so that one that is not UTF-8 comes back whole.
std::string kept_document_text(const documents::FileView& view, std::string text) {
    base::Json kept = base::Json::object();
    kept["path"] = base::base64_encode(std::string_view(view.path().native()));
    kept["folder"] = base::base64_encode(std::string_view(view.kept_copies().folder().native()));
    kept["text"] = std::move(text);
    return base::to_json_text(kept);
}

base::Result<std::filesystem::path> absolute_path_in(const base::Json& json, std::string_view name) {
    const std::optional<std::string> text = base::json_string(json, name);
    if (!text) return base::fail(fmt::format("it names no {}", name));
    std::string bytes = QM_TRY(base::base64_decode(*text));
    if (bytes.empty() || bytes.front() != '/') return base::fail(fmt::format("its {} is no absolute path", name));
    return std::filesystem::path(std::move(bytes));
}

base::Result<KeptDocument> read_kept_document(std::string_view text) {
    const base::Json json = QM_TRY(base::parse_json(text));
    if (!json.is_object()) return base::fail("it is no JSON object");
    std::optional<std::string> body = base::json_string(json, "text");
    if (!body) return base::fail("it holds no text");
    std::filesystem::path path = QM_TRY(absolute_path_in(json, "path"));
    std::filesystem::path folder = QM_TRY(absolute_path_in(json, "folder"));
    return KeptDocument{.path = std::move(path), .folder = std::move(folder), .text = std::move(*body)};
}

}  // namespace

namespace {

store::TypedFields unkept_document_fields(runtime::App& app) {
    store::TypedFields fields;
    for (const auto& entity : documents::unkept_documents(app)) {
        const documents::FileView& view = entity.read(app);
        fields.emplace(std::to_string(fields.size() + 1),
                       kept_document_text(view, view.editor().read(app).text().to_string()));
    }
    return fields;
}

}  // namespace

void keep_unkept_documents(runtime::App& app) {
    const auto* state = app.try_global<AppState>();
    if (!state) return;
    store::TypedFields fields = unkept_document_fields(app);
    for (const auto& entity : documents::unkept_documents(app))
        QM_INFO("keeping the unsaved changes of {}, which have no kept copy",
                base::lossy_utf8(entity.read(app).path().native()));
    // Nothing unkept leaves the key as it was: a copy the last start could
    // not write stays for the next.
    if (!fields.empty()) store::keep_typed(state->store(), std::string(unkept_documents_key), std::move(fields));
}

void put_back_unkept_documents(const store::StoreHandle& store) {
    const store::TypedFields kept = store::kept_typed(store, unkept_documents_key);
    if (kept.empty()) return;
    store::TypedFields left;
    for (const auto& [field, text] : kept) {
        auto document = read_kept_document(text);
        if (!document) {
            QM_WARN("unsaved changes kept when Quillmarch last ended do not read, and are let go: {}",
                    document.error().with_causes());
            continue;
        }
        const documents::KeptCopies copies(document->folder);
        if (auto written = copies.keep(document->path, document->text); !written) {
            QM_WARN(
                "the unsaved changes of {} kept when Quillmarch last ended could not be put back, and stay kept: {}",
                base::lossy_utf8(document->path.native()), written.error().with_causes());
            left.emplace(field, text);
        }
    }
    store::keep_typed(store, std::string(unkept_documents_key), std::move(left));
}

}  // namespace workspace
