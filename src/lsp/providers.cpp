/*
 * Carries definition, completion and hover questions to the folder's manager and rewrites the
 * answers for the editor. Each method upgrades the weak manager, turns the offset into a protocol
 * position, awaits the reply and converts its ranges. The shared text snapshot is held throughout,
 * so question and answer are counted in the same text even if the buffer moves on. A manager that
 * is gone, or a path without a URI, gives an empty success; a failed request is passed on as an
 * error.
 */
#include "lsp/providers.h"

#include <unicode/uchar.h>

#include <fstream>
#include <sstream>

#include "base/utf8.h"
#include "lsp/paths.h"
#include "lsp/positions.h"
#include "platform/read_file.h"

namespace lsp {

using base::Json;

namespace {

// Text that is not valid UTF-8 is refused like an unreadable file, since columns are counted by
// decoding characters.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto file = platform::NamedFile::open(path);
    if (!file) return std::nullopt;
    auto text = file->read_head(static_cast<std::size_t>(file->size()));
    if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

// A missing member is skipped, so callers can name members that only some answer shapes have.
void convert_edit_range(Json& edit, std::string_view text, const char* member) {
    if (auto it = edit.find(member); it != edit.end()) range_from_lsp(*it, text);
}

}  // namespace

// A Location has one range, which then serves as both the target and the selection range. Items
// that already have "targetUri" are copied whole, list items that are no objects are dropped, and
// a null answer gives an empty list.
std::vector<Json> definition_links(const Json& answer) {
    std::vector<Json> links;
    auto from_location = [](const Json& location) {
        Json link = Json::object();
        link["targetUri"] = location.value("uri", "");
        link["targetRange"] = location.value("range", Json::object());
        link["targetSelectionRange"] = location.value("range", Json::object());
        return link;
    };
    if (answer.is_object()) {
        links.push_back(from_location(answer));
    } else if (answer.is_array()) {
        for (const Json& item : answer) {
            if (!item.is_object()) continue;
            links.push_back(item.contains("targetUri") ? item : from_location(item));
        }
    }
    return links;
}

void convert_links(std::vector<Json>& links, std::string_view text, const std::filesystem::path& path) {
    for (Json& link : links) {
        // The origin lies in the requesting document whatever the target is, so it is converted
        // before an unreadable target can end this round.
        if (auto origin = link.find("originSelectionRange"); origin != link.end()) range_from_lsp(*origin, text);
        // Owns the other file's text while target_text views it, so it must be declared outside
        // the block that fills it.
        std::optional<std::string> other;
        std::string_view target_text = text;
        auto target = uri_to_path(link.value("targetUri", ""));
        // A target in the requesting file is measured against the snapshot, not the disk, which
        // may lack unsaved edits.
        if (target && !same_path(*target, path)) {
            other = read_utf8_file(*target);
            if (!other) continue;
            target_text = *other;
        }
        convert_edit_range(link, target_text, "targetRange");
        convert_edit_range(link, target_text, "targetSelectionRange");
    }
}

Json convert_completion(Json answer, std::string_view text) {
    if (answer.is_null()) return Json::array();
    // Points at the item list inside `answer`, either the answer itself or its "items", so the
    // edits happen in place and a list object keeps its other members. Shapes without such a list
    // are returned unchanged.
    Json* items = &answer;
    if (answer.is_object()) {
        auto it = answer.find("items");
        if (it == answer.end()) return answer;
        items = &*it;
    }
    if (!items->is_array()) return answer;
    for (Json& item : *items) {
        if (!item.is_object()) continue;
        // A text edit holds either "range" or the pair "insert" and "replace". Trying all three
        // covers both forms.
        if (auto edit = item.find("textEdit"); edit != item.end() && edit->is_object()) {
            convert_edit_range(*edit, text, "range");
            convert_edit_range(*edit, text, "insert");
            convert_edit_range(*edit, text, "replace");
        }
        if (auto extra = item.find("additionalTextEdits"); extra != item.end() && extra->is_array()) {
            // These extra edits, such as an added import, are also positions in the requesting
            // text.
            for (Json& edit : *extra) {
                if (edit.is_object()) convert_edit_range(edit, text, "range");
            }
        }
    }
    return answer;
}

std::optional<Json> convert_hover(Json answer, std::string_view text) {
    if (answer.is_null()) return std::nullopt;
    if (answer.is_object()) convert_edit_range(answer, text, "range");
    return answer;
}

// Judges by the last character inserted, so pasting "foo." triggers and "foo(" does not. Letters
// and digits of any script count, through ICU.
bool LspProvider::is_completion_trigger(std::size_t, std::string_view inserted) {
    if (inserted.empty()) return false;
    std::size_t at = inserted.size() - 1;
    while (at > 0 && base::is_utf8_continuation(inserted, at)) --at;
    char32_t last = base::decode_utf8(inserted, at).code_point;
    if (u_isalnum(static_cast<UChar32>(last))) return true;
    switch (last) {
        case U'"':
        case U'\'':
        case U'.':
        case U'/':
        case U':':
        case U'<':
        case U'>':
        case U'@':
        case U'_':
            return true;
        default:
            return false;
    }
}

namespace {

struct Prepared {
    Position position;
};

// Goes from bytes to characters to UTF-16 units: in "a😀b", offset 5 is column 2 and then character
// 3. The path is checked first, because a document without a URI cannot be named to a server.
std::optional<Prepared> prepare(const std::filesystem::path& path, const std::string& text, std::size_t offset) {
    if (!file_uri(path)) return std::nullopt;
    EditorPosition at = editor_position_of(text, offset);
    return Prepared{position_to_lsp(text, at.line, at.column)};
}

}  // namespace

runtime::Task<base::Result<std::vector<Json>>> LspProvider::definitions(runtime::App& app, Snapshot text,
                                                                        std::size_t offset) const {
    using R = base::Result<std::vector<Json>>;
    // The provider may go while the answer is awaited.
    std::filesystem::path path = m_path;
    auto manager = m_manager.upgrade();
    auto prepared = prepare(path, *text, offset);
    if (!manager || !prepared) co_return R(std::vector<Json>{});
    auto request = manager.update(
        app, [&](LspManager& m, LspManager::Cx& cx) { return m.definition(cx, path, prepared->position); });
    auto reply = co_await std::move(request);
    if (!reply) co_return base::fail(std::move(reply).error());
    // Conversion may read one file per target, so it runs in the background. The task owns its
    // answer, snapshot and path and borrows nothing from this coroutine.
    auto converting = app.background().spawn([answer = std::move(*reply), text, path] {
        std::vector<Json> links = definition_links(answer);
        convert_links(links, *text, path);
        return links;
    });
    co_return co_await std::move(converting);
}

runtime::Task<base::Result<Json>> LspProvider::completions(runtime::App& app, Snapshot text, std::size_t offset,
                                                           Json context) const {
    auto manager = m_manager.upgrade();
    auto prepared = prepare(m_path, *text, offset);
    // The same empty list that convert_completion gives for a null answer, so the editor has one
    // case to handle.
    if (!manager || !prepared) co_return Json::array();
    auto request = manager.update(app, [&](LspManager& m, LspManager::Cx& cx) {
        return m.completion(cx, m_path, *text, prepared->position, std::move(context));
    });
    auto reply = co_await std::move(request);
    if (!reply) co_return base::fail(std::move(reply).error());
    // Needs the snapshot and no other file, so it is done here without a background task. No
    // member is read after the await.
    co_return convert_completion(std::move(*reply), *text);
}

runtime::Task<base::Result<std::optional<Json>>> LspProvider::hover(runtime::App& app, Snapshot text,
                                                                    std::size_t offset) const {
    using R = base::Result<std::optional<Json>>;
    auto manager = m_manager.upgrade();
    auto prepared = prepare(m_path, *text, offset);
    if (!manager || !prepared) co_return R(std::nullopt);
    auto request =
        manager.update(app, [&](LspManager& m, LspManager::Cx& cx) { return m.hover(cx, m_path, prepared->position); });
    auto reply = co_await std::move(request);
    if (!reply) co_return base::fail(std::move(reply).error());
    // A null reply becomes none here, the same result as when there was no manager to ask.
    co_return convert_hover(std::move(*reply), *text);
}

}  // namespace lsp
