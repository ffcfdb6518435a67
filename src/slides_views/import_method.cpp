// "deck.import": the agents' way to make slides of a PowerPoint file.

#include <fmt/format.h>

#include <system_error>

#include "artifacts/manifest.h"
#include "base/text.h"
#include "control/registry.h"
#include "slides/deck_record.h"
#include "slides/live_deck.h"
#include "slides_views/decks.h"

namespace slides_views {
namespace fs = std::filesystem;
using artifacts::Artifact;

namespace {

constexpr std::string_view path_required =
    "`path` is required: the .pptx file to make slides from (one the user gave you, in the deck's references folder)";

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

bool same_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The deck a call means among the workspace's decks: the one `deck` names
// (by id, else by title), or the only one.
base::Result<Artifact> deck_for_call(const base::Json& params, runtime::App& app) {
    const auto project = base::json_i64(params, "project_id");
    if (!project) return base::fail("missing `project_id`");
    if (!Decks::global(app)) return base::fail("this build has no slides");
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity) return base::fail("this build has no slides");
    std::vector<Artifact> decks;
    for (const Artifact& a : entity->read(app).list())
        if (a.manifest.kind == "slides" && a.manifest.source && a.manifest.source->project == *project)
            decks.push_back(a);
    if (decks.empty()) return base::fail("this workspace has no deck yet: make one with deck_create");
    const std::string wanted = trimmed(base::json_string(params, "deck").value_or(""));
    if (wanted.empty()) return decks.back();
    for (const Artifact& a : decks)
        if (a.manifest.id == wanted) return a;
    for (const Artifact& a : decks)
        if (same_ascii_case(a.manifest.title, wanted)) return a;
    std::string names;
    for (const Artifact& a : decks) names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", a.manifest.title);
    return base::fail(fmt::format("this workspace has no deck `{}`; its decks are {}", wanted, names));
}

// Absolute as given; else the first project folder that holds such a file;
// else the deck's own folder, where the import reports what it finds.
fs::path resolve_file(const std::string& path, std::int64_t project, const fs::path& site, runtime::App& app) {
    const fs::path given(path);
    if (given.is_absolute()) return given;
    for (const fs::path& folder : artifacts::Hub::project_folders(project, app)) {
        std::error_code error;
        if (fs::is_regular_file(folder / given, error)) return folder / given;
    }
    return site / given;
}

}  // namespace

void register_import_method(runtime::App& app) {
    control::ControlRegistry::register_method(
        app, "deck.import", control::MethodKind::Deferred,
        control::deferred_handler([](base::Json params, runtime::App& app) -> control::MethodReply {
            using Reply = base::Result<base::Json>;
            auto ready = [](Reply reply) { return control::MethodReply::ready(std::move(reply)); };
            auto deck = deck_for_call(params, app);
            if (!deck) return ready(base::fail(std::move(deck.error())));
            const base::Json* path_value = base::json_member(params, "path");
            const std::string path =
                path_value && path_value->is_string() ? trimmed(path_value->get<std::string>()) : std::string();
            if (path.empty()) return ready(base::fail(std::string(path_required)));
            auto decks = Decks::global(app);
            const std::shared_ptr<slides::DeckKind> kind = decks->read(app).kind();
            const slides::PptxImporter importer = decks->read(app).importer();
            std::shared_ptr<slides::LiveDeck> live = kind->live_deck(deck->manifest.id, deck->folder);
            if (auto change = slides::refresh_deck_files(*live))
                kind->announce_deck_change(deck->manifest.id, *change, "outside");
            const fs::path file = resolve_file(path, base::json_i64(params, "project_id").value_or(0),
                                               artifacts::site_folder(*deck), app);
            const bool look = base::json_bool(params, "look").value_or(slides::read_deck_json(*live).slides.empty());
            return app.background().spawn([importer, file, live, look, kind]() -> Reply {
                std::string report = QM_TRY(import_into_deck(importer, file, live, look, kind));
                base::Json answer = base::Json::object();
                answer["text"] = std::move(report);
                return answer;
            });
        }));
}

}  // namespace slides_views
