/*
 * Turns language server JSON into the editor's own values and runs the editor's requests as
 * detached tasks. Each request copies the document's text first, so the offset sent and the ranges
 * that come back for this file are measured on one text while the editor goes on changing. The
 * reply then passes through a converter such as completion_items or locations to the answer
 * callback, and a missed deadline goes to the failed callback through say_late. Diagnostics travel
 * the other way: the manager's event makes show_diagnostics fetch them and set them on the editor.
 */
#include "editor_lsp/server_provider.h"

#include <fmt/format.h>

#include "lsp/error.h"
#include "lsp/paths.h"
#include "lsp/positions.h"
#include "platform/read_file.h"

namespace editor_lsp {

using base::Json;

namespace {

// A missing line or character counts as 0, so an empty position object means the start of the
// text.
std::size_t offset_in(const Json& position, std::string_view text) {
    auto line = base::json_u64(position, "line").value_or(0);
    auto column = base::json_u64(position, "character").value_or(0);
    return lsp::offset_of(text, {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)});
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    // A file a language server names: a pipe there is refused.
    auto text = platform::read_named_file(path, 64 * 1024 * 1024);
    // The reason is dropped here; locations only needs to know that there is no text to measure
    // on.
    if (!text) return std::nullopt;
    return std::move(*text);
}

// A request its server did not answer by the deadline ends with a
// sentence; other failures (no server for the file, one that stopped) are
// the status bar's to tell.
void say_late(const base::Error& error, const std::function<void(std::string)>& failed, std::string_view outcome) {
    // A request may come without a failed callback, and calling an empty std::function throws.
    if (!failed || !error.is(lsp::LspErrorKind::NotAnswering)) return;
    failed(fmt::format("{}; {}.", error.message(), outcome));
}

// A protocol range (UTF-16 characters) as bytes of `text`.
editor::Range protocol_range(const Json& range, std::string_view text) {
    // range_from_lsp rewrites the range in place, so it works on a copy. Afterwards the columns
    // count whole characters, as byte_range expects. On the line "a😀b" the emoji is UTF-16 columns
    // 1 to 3, which become 1 to 2.
    Json converted = range;
    lsp::range_from_lsp(converted, text);
    return byte_range(converted, text);
}

}  // namespace

// Columns must already be in the editor's form; ranges still in UTF-16 go through protocol_range.
// Anything but an object, null included, gives the empty range at 0.
editor::Range byte_range(const Json& range, std::string_view text) {
    if (!range.is_object()) return {};
    std::size_t begin = offset_in(range.value("start", Json::object()), text);
    std::size_t end = offset_in(range.value("end", Json::object()), text);
    // A range whose end lies before its start becomes empty at the start: 8 and 3 give {8, 8}.
    return {begin, std::max(begin, end)};
}

// The protocol allows a bare array, a list object holding "items", or null. The pointer settles on
// whichever array there is, and null ends as an empty list.
std::vector<editor::CompletionItem> completion_items(const Json& answer) {
    const Json* items = &answer;
    if (answer.is_object()) items = base::json_array(answer, "items");
    std::vector<editor::CompletionItem> out;
    if (!items || !items->is_array()) return out;
    for (const Json& item : *items) {
        if (!item.is_object()) continue;
        editor::CompletionItem converted;
        converted.label = base::json_string(item, "label").value_or("");
        // A textEdit wins over insertText, and only its new text is taken, not its range. With
        // neither, insert_text stays empty.
        if (const Json* edit = base::json_object(item, "textEdit")) {
            converted.insert_text = base::json_string(*edit, "newText").value_or("");
        } else {
            converted.insert_text = base::json_string(item, "insertText").value_or("");
        }
        converted.detail = base::json_string(item, "detail").value_or("");
        // An item without a label has nothing to show in the list and is left out.
        if (!converted.label.empty()) out.push_back(std::move(converted));
    }
    return out;
}

// Contents come as a string, an object or an array of these; the array case calls this function
// for each part.
HoverText hover_text(const Json& contents) {
    if (contents.is_string()) return {contents.get<std::string>(), true};
    if (contents.is_object()) {
        std::string value = base::json_string(contents, "value").value_or("");
        // Looked at before "kind", since a language marks a code snippet. An empty snippet returns
        // no text, so that no empty fence is shown.
        if (auto language = base::json_string(contents, "language")) {
            if (value.empty()) return {};
            return {fmt::format("```{}\n{}\n```", *language, value), true};
        }
        // Only "plaintext" turns Markdown off; a missing or unknown kind counts as Markdown.
        return {std::move(value), base::json_string(contents, "kind").value_or("markdown") != "plaintext"};
    }
    if (contents.is_array()) {
        HoverText joined;
        for (const Json& part : contents) {
            HoverText piece = hover_text(part);
            // Skipped before the separator is added, so a blank line stands only between two
            // texts.
            if (piece.text.empty()) continue;
            if (!joined.text.empty()) joined.text += "\n\n";
            joined.text += piece.text;
        }
        return joined;
    }
    return {};
}

// Each link gives exactly one location, in the order of the links. Their columns are already the
// editor's, hence byte_range and not protocol_range.
std::vector<editor::Location> locations(const std::vector<Json>& links, const std::filesystem::path& path,
                                        std::string_view text) {
    std::vector<editor::Location> out;
    for (const Json& link : links) {
        auto target = lsp::uri_to_path(link.value("targetUri", ""));
        const Json range = link.value("targetSelectionRange", Json::object());
        const Json start = range.is_object() ? range.value("start", Json::object()) : Json::object();
        // Kept beside the byte range, so the location still names its line when the target's text
        // cannot be read.
        const auto line = static_cast<std::uint32_t>(base::json_u64(start, "line").value_or(0));
        if (!target || lsp::same_path(*target, path)) {
            out.push_back({"", byte_range(range, text), line});
            continue;
        }
        // The range is measured on the file as it is on disk. The file is read anew for each link,
        // even when several name the same one.
        auto other = read_file(*target);
        out.push_back({target->string(), other ? byte_range(range, *other) : editor::Range{}, line});
    }
    return out;
}

// Published diagnostics still hold UTF-16 columns, unlike the links given to locations. None is
// dropped, and their order is kept.
std::vector<editor::Diagnostic> diagnostics(const std::vector<Json>& published, std::string_view text) {
    std::vector<editor::Diagnostic> out;
    for (const Json& diagnostic : published) {
        editor::Diagnostic converted;
        converted.range = protocol_range(diagnostic.value("range", Json::object()), text);
        // A missing severity counts as 1, which, like any number outside 2 to 4, ends as Error.
        switch (base::json_u64(diagnostic, "severity").value_or(1)) {
            case 2:
                converted.severity = editor::Severity::Warning;
                break;
            case 3:
                converted.severity = editor::Severity::Information;
                break;
            case 4:
                converted.severity = editor::Severity::Hint;
                break;
            default:
                converted.severity = editor::Severity::Error;
                break;
        }
        converted.message = base::json_string(diagnostic, "message").value_or("");
        out.push_back(std::move(converted));
    }
    return out;
}

// The path is copied into each member that needs it, while root and index are moved because only
// m_definitions takes them. The app is held by reference and must outlive the provider and its
// tasks.
ServerLanguageProvider::ServerLanguageProvider(runtime::App& app, std::filesystem::path root,
                                               std::filesystem::path path, runtime::WeakEntity<lsp::LspManager> manager,
                                               std::shared_ptr<code_intel::CodeIndex> index)
    : m_app(app),
      m_path(path),
      m_manager(manager),
      m_server(path, manager),
      m_definitions(std::move(root), path, lsp::LspProvider(path, manager), std::move(index)) {}

// The task captures copies and the app, never this, so it does not depend on the provider staying
// alive. The answer callback is not called when the request fails.
void ServerLanguageProvider::completions(const editor::ProviderRequest& request,
                                         std::function<void(std::vector<editor::CompletionItem>)> answer) {
    auto text = std::make_shared<const std::string>(request.text.to_string());
    // The provider's tasks start when first awaited: the copies they run on
    // live in the spawned callable, which the task keeps.
    m_app
        .spawn([&app = m_app, server = m_server, text, offset = request.offset, answer = std::move(answer),
                failed = request.failed]() mutable -> runtime::Task<void> {
            // Trigger kind 1 is the protocol's Invoked: completion was asked for, not set off by a
            // trigger character.
            auto asking = server.completions(app, text, offset, Json{{"triggerKind", 1}});
            auto reply = co_await std::move(asking);
            if (reply) {
                answer(completion_items(*reply));
            } else {
                say_late(reply.error(), failed, "no completions came");
            }
        })
        .detach();
}

void ServerLanguageProvider::hover(const editor::ProviderRequest& request,
                                   std::function<void(std::optional<editor::HoverInfo>)> answer) {
    auto text = std::make_shared<const std::string>(request.text.to_string());
    m_app
        .spawn([&app = m_app, server = m_server, answer = std::move(answer), text, offset = request.offset,
                failed = request.failed]() mutable -> runtime::Task<void> {
            auto asking = server.hover(app, text, offset);
            auto reply = co_await std::move(asking);
            if (!reply) say_late(reply.error(), failed, "nothing can be shown about the name");
            // Two things can be missing: the reply itself, or a hover inside a good reply. Both
            // end without calling answer.
            if (!reply || !*reply) co_return;
            const Json& hover = **reply;
            editor::HoverInfo info;
            HoverText shown = hover_text(hover.value("contents", Json()));
            info.text = std::move(shown.text);
            info.markdown = shown.markdown;
            // The range is optional in the protocol; without it the hover gets an empty range at
            // the offset asked about.
            info.range = hover.contains("range") ? byte_range(hover["range"], *text) : editor::Range{offset, offset};
            answer(std::move(info));
        })
        .detach();
}

void ServerLanguageProvider::definition(const editor::ProviderRequest& request,
                                        std::function<void(std::vector<editor::Location>)> answer) {
    auto text = std::make_shared<const std::string>(request.text.to_string());
    m_app
        .spawn([&app = m_app, definitions = m_definitions, answer = std::move(answer), text, offset = request.offset,
                path = m_path, failed = request.failed]() mutable -> runtime::Task<void> {
            auto asking = definitions.definitions(app, text, offset);
            auto links = co_await std::move(asking);
            if (links) {
                // An empty list of links is still answered, with no locations. The captured path
                // tells links into this file from links to others.
                answer(locations(*links, path, *text));
            } else {
                say_late(links.error(), failed, "the definition was not found");
            }
        })
        .detach();
}

// Reacts only to events that come after the call; diagnostics the manager already holds wait for
// the next change. The callback keeps weak handles, so the subscription keeps neither manager nor
// editor alive.
runtime::Subscription show_diagnostics(runtime::App& app, const runtime::Entity<lsp::LspManager>& manager,
                                       runtime::WeakEntity<editor::CodeEditor> editor, std::filesystem::path path) {
    auto weak_manager = manager.downgrade();
    return app.subscribe<lsp::LspEvent>(
        manager, [weak_manager, editor, path](const lsp::LspEvent& event, runtime::App& app) {
            auto* changed = std::get_if<lsp::DiagnosticsChanged>(&event);
            // The manager's events cover all its files, so those about other paths are passed
            // over.
            if (!changed || !lsp::same_path(changed->path, path)) return;
            auto strong = weak_manager.upgrade();
            if (!strong) return;
            auto published = strong.read(app).diagnostics_for(path);
            (void)editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
                // Text and version are read in the same update, so the byte ranges belong to the
                // version they are set for.
                std::string text = e.text().to_string();
                e.set_diagnostics(e.buffer().version(), diagnostics(published, text), cx);
            });
        });
}

}  // namespace editor_lsp
