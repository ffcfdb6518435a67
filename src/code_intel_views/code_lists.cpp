/*
 * Asks a file's language server for its outline, its references or a rename, and shows the first
 * two in a dialog that filters as the user types. The outline and references requests turn the
 * server's reply into entries, or into none, and separate callbacks turn entries into the picker's
 * rows, whose chosen one goes to the navigate callback. A rename also records the versions of the
 * held documents as it asks, lends the server the closed files its answer named, asks again, and
 * gives the edits the text they were computed on. The three requests are plain functions that ask
 * before they return and leave only the waiting to a coroutine, so a change made right after the
 * call comes after the question.
 */
#include "code_intel_views/code_lists.h"

#include <fcntl.h>

#include <algorithm>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.h"
#include "base/utf8.h"
#include "code_intel/outline.h"
#include "code_intel/references.h"
#include "documents/error.h"
#include "editing/text_edits.h"
#include "kit/theme.h"
#include "lsp/error.h"
#include "lsp/positions.h"
#include "lsp/service.h"
#include "platform/beneath.h"
#include "platform/read_file.h"
#include "platform/root.h"

namespace code_intel_views {

namespace fs = std::filesystem;
using documents::OutlineEntry;
using documents::ReferenceEntry;
using gui::rem;
using runtime::App;
using runtime::Context;
using runtime::Task;
using runtime::WeakEntity;

namespace {

// The request functions are not coroutines themselves, so their early exits need a finished Task
// to return; this makes one that yields no value.
template <class T>
Task<std::optional<T>> nothing() {
    co_return std::nullopt;
}

// The manager of the folder when its server holds the file open.
std::optional<runtime::Entity<lsp::LspManager>> serving(App& app, const fs::path& root, const fs::path& path) {
    auto manager = lsp::LanguageServers::for_root(app, root);
    // A running manager is not enough: a file it does not hold open is treated like a folder with
    // no server, and nothing is asked.
    if (!manager || !manager->read(app).is_open(path)) return std::nullopt;
    return manager;
}

// Ownership runs downward: the picker owns the delegate, which owns the rows, so the rows live as
// long as the dialog's picker and the caller keeps nothing.
void open_list(gui::Window& window, std::vector<ListRow> rows, std::shared_ptr<const documents::Navigate> navigate,
               std::string placeholder, std::string id, ListDelegate::Kind kind) {
    App& app = window.app();
    auto picker = kit::Picker::create(app, std::make_unique<ListDelegate>(std::move(rows), std::move(navigate), kind),
                                      std::move(placeholder));
    kit::open_picker_dialog(window, picker, std::move(id));
}

}  // namespace

// Returns indexes into `rows` rather than copies, so the result stays valid only while `rows`
// keeps its order. The query is trimmed and lowered once and then sought as a plain substring: "
// SUM " becomes "sum" and finds "let total = sum;". Only ASCII letters are folded, so any other
// letter must match exactly.
std::vector<std::size_t> matching_rows(const std::vector<ListRow>& rows, std::string_view query) {
    const std::string needle = base::ascii_lower(base::trim_unicode_space(query));
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ListRow& row = rows[i];
        // An empty needle, also what a query of spaces becomes, keeps all rows.
        if (needle.empty() || base::ascii_lower(row.name).find(needle) != std::string::npos ||
            base::ascii_lower(row.detail).find(needle) != std::string::npos ||
            base::ascii_lower(row.place).find(needle) != std::string::npos)
            out.push_back(i);
    }
    return out;
}

// The matching is done right away against m_rows, and only the result travels into the task. The
// picker is held weakly, so a dialog closed in the meantime does not receive it.
Task<void> ListDelegate::search(std::string query, WeakEntity<kit::Picker> picker, App& app) {
    std::vector<std::size_t> shown = matching_rows(m_rows, query);
    // The lambda captures nothing and takes its values as parameters. Parameters are kept in the
    // coroutine's frame, while captures would live in the lambda object, which is gone at the end
    // of this statement.
    return [](std::vector<std::size_t> shown, WeakEntity<kit::Picker> picker, App& app) -> Task<void> {
        (void)picker.update(app, [&](kit::Picker& p, Context<kit::Picker>& cx) {
            // m_shown has to be replaced before results_changed is called, as row_count and
            // render_row both read it.
            p.delegate_as<ListDelegate>().m_shown = std::move(shown);
            p.results_changed(cx, true);
        });
        co_return;
    }(std::move(shown), std::move(picker), app);
}

// An index goes through two steps: its row selects an entry of m_shown, and that entry selects the
// row in m_rows. With m_shown {1, 4}, row 1 draws m_rows[4]. An index past the filtered list draws
// nothing.
std::optional<gui::Element> ListDelegate::render_row(const kit::IndexPath& index, gui::Window& window, App& app) const {
    if (index.row >= m_shown.size()) return std::nullopt;
    const ListRow& row = m_rows[m_shown[index.row]];
    QColor muted = kit::color(app, "muted.foreground");
    auto element = kit::picker_row(window, m_selected == index);
    // Nested symbols are indented under their parent, up to a limit.
    if (row.depth > 0)
        element.child(gui::div().flex_none().w(rem(0.75f * static_cast<float>(std::min<std::uint64_t>(row.depth, 8)))));
    element.child(gui::div().flex_none().child(row.name));
    // The detail is the part that gives way in a narrow dialog: it grows, may shrink to zero width
    // and is truncated, while the name and the place keep their size.
    element.child(gui::div().grow().min_w(gui::px(0)).truncate().text_xs().text_color(muted).child(row.detail));
    return std::move(element.child(gui::div().flex_none().text_xs().text_color(muted).child(row.place)));
}

// The first argument is ignored, so a secondary confirm does the same as a plain one. The
// selection is checked against m_shown because filtering may have shortened the list since the row
// was selected. Without a navigate callback the dialog just closes.
void ListDelegate::confirm(bool, const kit::PickerPlace& place) {
    if (!m_selected || m_selected->row >= m_shown.size()) return;
    const ListRow row = m_rows[m_shown[m_selected->row]];
    place.close_dialog();
    if (m_navigate && *m_navigate) (*m_navigate)(row.path, row.line, place.app);
}

std::vector<ListRow> outline_rows(const fs::path& path, const std::vector<OutlineEntry>& entries) {
    std::vector<ListRow> rows;
    for (const OutlineEntry& entry : entries) {
        rows.push_back(ListRow{.name = entry.name,
                               .detail = entry.detail,
                               .place = fmt::format("{}", entry.line + 1),
                               .depth = entry.depth,
                               .path = path,
                               .line = entry.line});
    }
    return rows;
}

std::vector<ListRow> reference_rows(const std::vector<ReferenceEntry>& entries) {
    std::vector<ListRow> rows;
    for (const ReferenceEntry& entry : entries) {
        rows.push_back(ListRow{.name = fmt::format("{}:{}", entry.path.filename().string(), entry.line + 1),
                               .detail = entry.text,
                               .place = entry.path.parent_path().string(),
                               .path = entry.path,
                               .line = entry.line});
    }
    return rows;
}

Task<std::optional<std::vector<OutlineEntry>>> server_outline(App& app, fs::path root, fs::path path) {
    auto manager = serving(app, root, path);
    if (!manager) return nothing<std::vector<OutlineEntry>>();
    auto asking =
        manager->update(app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { return m.document_symbols(cx, path); });
    return [](Task<lsp::Reply> asking) -> Task<std::optional<std::vector<OutlineEntry>>> {
        lsp::Reply reply = co_await std::move(asking);
        // A failed request yields none, whereas a successful reply without symbols would yield an
        // empty list; the caller can tell the two apart.
        if (!reply) co_return std::nullopt;
        std::vector<OutlineEntry> entries;
        for (code_intel::OutlineRow& row : code_intel::outline_from_server(*reply)) {
            entries.push_back(OutlineEntry{.name = std::move(row.name),
                                           .detail = std::move(row.detail),
                                           .depth = row.depth,
                                           .kind = row.kind,
                                           .line = row.line});
        }
        co_return entries;
    }(std::move(asking));
}

Task<std::optional<std::vector<ReferenceEntry>>> server_references(App& app, fs::path root, fs::path path,
                                                                   documents::TextDocumentPosition position) {
    auto manager = serving(app, root, path);
    if (!manager) return nothing<std::vector<ReferenceEntry>>();
    const lsp::Position at{.line = position.line, .character = position.character};
    auto asking =
        manager->update(app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { return m.references(cx, path, at); });
    return [](Task<lsp::Reply> asking, App& app) -> Task<std::optional<std::vector<ReferenceEntry>>> {
        lsp::Reply reply = co_await std::move(asking);
        // A reply that is no array, such as null, counts as none just like a failed request. An
        // empty array goes on and gives an empty list.
        if (!reply || !reply->is_array()) co_return std::nullopt;
        // The places' lines are read from disk.
        auto job = app.background().spawn([answer = std::move(*reply)] {
            std::vector<ReferenceEntry> entries;
            for (code_intel::Place& place : code_intel::places_from_locations(answer)) {
                entries.push_back(ReferenceEntry{.path = std::move(place.path),
                                                 .text = std::string(base::trim_unicode_space(place.text)),
                                                 .line = place.line});
            }
            return entries;
        });
        co_return co_await std::move(job);
    }(std::move(asking), app);
}

// When "documentChanges" is an array it is used alone, and "changes" is read only without it, so
// edits sent in both forms are not taken twice. A file named twice gives two entries; they are not
// merged here.
std::vector<editing::FileEdits> workspace_edits(const base::Json& edit) {
    std::vector<editing::FileEdits> out;
    auto add = [&](const fs::path& path, const base::Json& edits) {
        if (!edits.is_array()) return;
        editing::FileEdits file{.path = path, .edits = {}};
        for (const base::Json& e : edits) {
            const base::Json* range = e.is_object() ? base::json_object(e, "range") : nullptr;
            auto start = range ? lsp::read_position(range->value("start", base::Json())) : std::nullopt;
            auto end = range ? lsp::read_position(range->value("end", base::Json())) : std::nullopt;
            // An edit without a readable start and end is skipped by itself, and the file's other
            // edits are kept.
            if (!start || !end) continue;
            file.edits.push_back(editing::TextEdit{.start = {start->line, start->character},
                                                   .end = {end->line, end->character},
                                                   .new_text = base::json_string(e, "newText").value_or("")});
        }
        // The file is added even if none of its edits was readable, so an empty result means that
        // no file was named with a list of edits.
        out.push_back(std::move(file));
    };
    if (!edit.is_object()) return out;
    if (const base::Json* documents = base::json_array(edit, "documentChanges")) {
        for (const base::Json& change : *documents) {
            const base::Json* id = change.is_object() ? base::json_object(change, "textDocument") : nullptr;
            auto file = id ? lsp::uri_to_path(base::json_string(*id, "uri").value_or("")) : std::nullopt;
            // `file` is set only when `change` is an object with a textDocument, so looking up a
            // key in it is valid here. Missing edits become null, which `add` drops.
            if (file) add(*file, change.value("edits", base::Json()));
        }
    } else if (const base::Json* changes = base::json_object(edit, "changes")) {
        for (const auto& [uri, edits] : changes->items()) {
            if (auto file = lsp::uri_to_path(uri)) add(*file, edits);
        }
    }
    return out;
}

namespace {

// Gives each named file the text the server computed its edits on: the text
// it held open then, the asking tab's own excepted (the tab holds it). A
// file held open then that has changed since, or closed, makes the answer
// stale: the whole rename is dropped and the file named. A file it was
// never given is left without a text, and the rename refuses it.
base::Result<std::vector<editing::FileEdits>> with_basis(std::vector<editing::FileEdits> edits,
                                                         const lsp::LspManager& manager, const fs::path& path,
                                                         const std::map<std::string, std::int32_t>& versions_then) {
    // Files are compared by their lsp::path_key, the form in which the recorded versions are
    // keyed, and not by the path as the answer spells it.
    const std::string own = lsp::path_key(path);
    std::vector<std::string> changed;
    for (editing::FileEdits& file : edits) {
        const std::string key = lsp::path_key(file.path);
        if (key == own) continue;
        auto then = versions_then.find(key);
        const lsp::OpenDocument* now = manager.document(file.path);
        if (then == versions_then.end()) continue;
        // The same version means the same text: a file at version 3 when asked and still at 3 gets
        // its held text, while one now at 4, or no longer held, is named as changed.
        if (now && now->version == then->second) {
            file.seen_text = now->text;
        } else {
            std::string name = base::lossy_utf8(file.path.filename().string());
            // The message shows bare file names, so a name already listed is not added again,
            // whether it comes from a second entry for one file or from a file of the same name
            // elsewhere.
            if (std::ranges::find(changed, name) == changed.end()) changed.push_back(std::move(name));
        }
    }
    // The loop runs to its end first, so that the message names all the changed files at once.
    if (!changed.empty()) {
        return base::fail(
            fmt::format("{} changed while the server worked on the rename, so nothing was renamed; "
                        "rename again.",
                        fmt::join(changed, ", ")));
    }
    return edits;
}

// The files an answer names that the server holds no text of from us, each once.
std::vector<fs::path> closed_files(const std::vector<editing::FileEdits>& edits, const lsp::LspManager& manager,
                                   const fs::path& path) {
    // Seeding the set with the asking file keeps it out of the result, since its text belongs to
    // the tab.
    std::set<std::string> seen{lsp::path_key(path)};
    std::vector<fs::path> out;
    for (const editing::FileEdits& file : edits) {
        if (!seen.insert(lsp::path_key(file.path)).second) continue;
        if (!manager.document(file.path)) out.push_back(file.path);
    }
    return out;
}

// A closed file is sent whole to the server; one this large is no source
// file a rename should rewrite.
constexpr std::size_t lent_file_limit = 32u << 20;

// The closed files' texts, read beneath the workspace holding `path`; a
// lone file's folder, which no workspace holds, is read by name (every
// write is still made beneath a root opened for it).
base::Result<std::vector<std::pair<fs::path, std::string>>> read_closed(const fs::path& path,
                                                                        std::vector<fs::path> files) {
    // Looked up once, so all files of one rename are held to the same root. The function does
    // blocking file work and is run on the background executor. The first failure ends it without
    // a partial list.
    const std::optional<platform::Root> within = platform::Root::held_holding(path);
    std::vector<std::pair<fs::path, std::string>> out;
    out.reserve(files.size());
    for (fs::path& file : files) {
        // Refers to `file`, so it must be used before the path is moved into the result at the end
        // of the loop.
        auto fail = [&](const base::Error& cause) {
            return base::fail(
                base::Error(fmt::format("reading {}; nothing was renamed", file.string())).with_cause(cause));
        };
        // Result has to start with something; both branches below replace it before it is read.
        base::Result<std::string> text = base::fail("");
        if (within) {
            auto place = within->place(file);
            if (!place) {
                return base::fail(fmt::format("The rename would change {}, which lies outside {}; nothing was changed.",
                                              file.string(), within->path().string()));
            }
            // O_NONBLOCK keeps the open from waiting if the name turns out to be a FIFO with no
            // writer, O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC
            // keeps the descriptor from programs started meanwhile.
            auto opened = platform::open_beneath(*place, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (!opened) return fail(opened.error());
            auto named = platform::NamedFile::adopt(std::move(*opened), file);
            if (!named) return fail(named.error());
            text = named->read_all(lent_file_limit);
        } else {
            text = platform::read_named_file(file, lent_file_limit);
        }
        if (!text) return fail(text.error());
        // The text is to travel to the server inside JSON, whose strings must be valid Unicode, so
        // other bytes are refused before anything is sent.
        if (!base::is_valid_utf8(*text)) return fail(base::Error("The file is not UTF-8 text."));
        out.emplace_back(std::move(file), std::move(*text));
    }
    return out;
}

// The closed files an answer named are sent to the server as read, and the
// rename asked again: its answer is then against texts that are known. A
// server that keeps naming files it was not given is asked this often.
constexpr int rename_rounds = 3;

// Asks the rename at once, right after the text the server was last sent.
std::pair<std::map<std::string, std::int32_t>, Task<lsp::Reply>> ask_rename(App& app,
                                                                            runtime::Entity<lsp::LspManager>& manager,
                                                                            const fs::path& path, lsp::Position at,
                                                                            const std::string& new_name,
                                                                            const std::string& server) {
    // The versions are taken before the request and with no suspension in between, so they
    // describe the very texts the server will compute on. Taken after the answer, they would hide
    // a change made while it worked.
    std::map<std::string, std::int32_t> versions = manager.read(app).document_versions();
    auto asking = manager.update(
        app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { return m.rename(cx, path, at, new_name); });
    // The deadline belongs to this one request, so each round waits up to 15 s of its own.
    return {std::move(versions), lsp::with_deadline(app, std::move(asking), rename_deadline, server)};
}

Task<documents::RenameAnswer> renaming(App& app, runtime::Entity<lsp::LspManager> manager, fs::path path,
                                       lsp::Position at, std::string new_name, std::string server,
                                       std::map<std::string, std::int32_t> versions, Task<lsp::Reply> asking) {
    // Every document lent is closed again however the rename ends, as soon
    // as its answer is in: a cancelled rename closes them as it goes.
    struct Lent {
        App& app;
        runtime::WeakEntity<lsp::LspManager> manager;
        std::vector<std::pair<fs::path, std::int32_t>> files{};
        // The deleted copy operations leave the struct without an implicit way to be built from
        // its two members, so the constructor is spelled out. A copy would give the same files
        // back twice.
        Lent(App& app, runtime::WeakEntity<lsp::LspManager> manager) : app(app), manager(std::move(manager)) {}
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;
        void give_back() {
            if (files.empty()) return;
            (void)manager.update(app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) {
                for (const auto& [file, version] : files) m.close_lent(cx, file, version);
            });
            // Emptying the list makes a second call do nothing, so the destructor may follow an
            // explicit give_back.
            files.clear();
        }
        ~Lent() { give_back(); }
    } lent{app, manager.downgrade()};
    for (int round = 1;; ++round) {
        // The first question was already asked by server_rename. Later rounds replace the versions
        // along with the request, so that the files lent in between are among them and with_basis
        // can find their texts.
        if (round > 1) std::tie(versions, asking) = ask_rename(app, manager, path, at, new_name, server);
        lsp::Reply reply = co_await std::move(asking);
        if (!reply) {
            lent.give_back();
            if (reply.error().is(lsp::LspErrorKind::NotAnswering))
                co_return base::fail(fmt::format("{}; nothing was renamed.", reply.error().message()));
            co_return base::fail(std::move(reply.error()));
        }
        // A null answer, or an edit that names no file: nothing to rename.
        std::vector<editing::FileEdits> edits = workspace_edits(*reply);
        if (edits.empty()) {
            lent.give_back();
            // A success that holds no edits, which the caller can tell from an error.
            co_return std::optional<std::vector<editing::FileEdits>>{};
        }
        std::vector<fs::path> closed = closed_files(edits, manager.read(app), path);
        // In the last round files may still be closed; they go on without a text instead of being
        // lent.
        if (closed.empty() || round == rename_rounds) {
            // The lent texts are taken before they are given back.
            auto based = with_basis(std::move(edits), manager.read(app), path, versions);
            lent.give_back();
            if (!based) co_return base::fail(std::move(based.error()));
            co_return std::optional(std::move(*based));
        }
        // Reading happens off the app's thread. The lambda is mutable because it moves its
        // captured list out.
        auto reading = app.background().spawn(
            [path, closed = std::move(closed)]() mutable { return read_closed(path, std::move(closed)); });
        auto texts = co_await std::move(reading);
        if (!texts) {
            lent.give_back();
            co_return base::fail(std::move(texts.error()));
        }
        manager.update(app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) {
            for (auto& [file, text] : *texts) {
                // Only a file that open_lent returned a version for is recorded, so give_back
                // closes just what was opened here.
                if (auto version = m.open_lent(cx, file, std::move(text), path))
                    lent.files.emplace_back(file, *version);
            }
        });
    }
}

}  // namespace

// Takes the document's server name and asks before the coroutine starts. A change made after this
// returns is therefore newer than the recorded versions, and the rename is dropped for it.
Task<documents::RenameAnswer> server_rename(App& app, fs::path root, fs::path path,
                                            documents::TextDocumentPosition position, std::string new_name) {
    using documents::RenameAnswer;
    auto manager = serving(app, root, path);
    if (!manager)
        return [](base::Error error) -> Task<RenameAnswer> {
            co_return base::fail(std::move(error));
        }(documents::no_language_server());
    const lsp::Position at{.line = position.line, .character = position.character};
    const lsp::OpenDocument* document = manager->read(app).document(path);
    // The name is copied out now because it is needed for the deadline's message, when the
    // document may be gone.
    std::string server = document ? document->server : std::string("The language server");
    auto [versions, asking] = ask_rename(app, *manager, path, at, new_name, server);
    return renaming(app, *manager, std::move(path), at, std::move(new_name), std::move(server), std::move(versions),
                    std::move(asking));
}

// Sets the app's global CodeLists. The dialogs take ready entries and do not care whether a server
// or another source made them.
void install_code_lists(App& app) {
    app.set_global(
        documents::CodeLists{.server_outline = server_outline,
                             .server_references = server_references,
                             .server_rename = server_rename,
                             .show_outline =
                                 [](gui::Window& window, const fs::path& path, std::vector<OutlineEntry> entries,
                                    std::shared_ptr<const documents::Navigate> navigate, App&) {
                                     open_list(window, outline_rows(path, entries), std::move(navigate),
                                               fmt::format("Symbols in {}\u2026", path.filename().string()),
                                               "outline-dialog", ListDelegate::Kind::Symbols);
                                 },
                             .show_references =
                                 [](gui::Window& window, std::string title, std::vector<ReferenceEntry> entries,
                                    std::shared_ptr<const documents::Navigate> navigate, App&) {
                                     open_list(window, reference_rows(entries), std::move(navigate), title + "\u2026",
                                               "references-dialog", ListDelegate::Kind::Places);
                                 }});
}

}  // namespace code_intel_views
