// "deck.import": the agents' way to make slides of a PowerPoint file.

#include <fmt/format.h>

#include <system_error>

#include "artifacts/manifest.h"
#include "base/text.h"
#include "control/registry.h"
#include "slides/deck_record.h"
#include "slides/live_deck.h"
#include "slides_views/deck_methods.h"
#include "slides_views/decks.h"
#include "store/paths.h"

namespace slides_views {
namespace fs = std::filesystem;
using artifacts::Artifact;

namespace {

constexpr std::string_view path_required =
    "`path` is required: the .pptx file to make slides from (one the user gave you, in the deck's references folder)";

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

// Absolute as given; else the first project folder that holds such a file;
// else the deck's own folder, where the import reports what it finds.
// Touches the disk, so it runs in the background job.
fs::path resolve_file(const std::string& path, const std::vector<fs::path>& folders, const fs::path& site) {
    const fs::path given(path);
    if (given.is_absolute()) return given;
    for (const fs::path& folder : folders) {
        std::error_code error;
        if (fs::is_regular_file(folder / given, error)) return folder / given;
    }
    return site / given;
}

// The file with its links resolved, when it lies in one of the folders an
// agent may import from (the workspace's and the deck's own), compared as
// the SQLite utility compares them. A file that is not there and one that
// lies elsewhere get the same refusal, which says nothing of what is there.
base::Result<fs::path> importable_file(const std::string& given, const fs::path& file,
                                       const std::vector<fs::path>& allowed) {
    if (auto real = store::normalize_path(file))
        for (const fs::path& folder : allowed)
            if (auto real_folder = store::normalize_path(folder);
                real_folder && store::path_starts_with(*real, *real_folder))
                return *real;
    return base::fail(fmt::format(
        "no file to import at {}: an agent imports only files inside this workspace's folders or the deck's own",
        given));
}

}  // namespace

void register_import_method(runtime::App& app) {
    control::ControlRegistry::register_method(
        app, "deck.import", control::MethodKind::Deferred,
        control::deferred_handler([](base::Json params, runtime::App& app) -> control::MethodReply {
            using Reply = base::Result<base::Json>;
            auto ready = [](Reply reply) { return control::MethodReply::ready(std::move(reply)); };
            auto deck = resolve_deck(params, app);
            if (!deck) return ready(base::fail(std::move(deck.error())));
            const base::Json* path_value = base::json_member(params, "path");
            const std::string path =
                path_value && path_value->is_string() ? trimmed(path_value->get<std::string>()) : std::string();
            if (path.empty()) return ready(base::fail(std::string(path_required)));
            const std::shared_ptr<slides::DeckKind> kind = deck->decks.read(app).kind();
            const slides::PptxImporter importer = deck->decks.read(app).importer();
            std::shared_ptr<slides::LiveDeck> live = deck->live;
            std::vector<fs::path> folders = artifacts::Hub::project_folders(project_of(params).value_or(0), app);
            const fs::path site = artifacts::site_folder(deck->artifact);
            const bool look = base::json_bool(params, "look").value_or(slides::read_deck_json(*live).slides.empty());
            return app.background().spawn([importer, path, folders = std::move(folders), site,
                                           deck_folder = deck->artifact.folder, live, look, kind]() -> Reply {
                std::vector<fs::path> allowed = folders;
                allowed.push_back(deck_folder);
                const fs::path file = QM_TRY(importable_file(path, resolve_file(path, folders, site), allowed));
                std::string report = QM_TRY(import_into_deck(importer, file, live, look, kind));
                base::Json answer = base::Json::object();
                answer["text"] = std::move(report);
                return answer;
            });
        }));
}

}  // namespace slides_views
