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

namespace slides_views {
namespace fs = std::filesystem;
using artifacts::Artifact;

namespace {

constexpr std::string_view path_required =
    "`path` is required: the .pptx file to make slides from (one the user gave you, in the deck's references folder)";

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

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
            auto deck = resolve_deck(params, app);
            if (!deck) return ready(base::fail(std::move(deck.error())));
            const base::Json* path_value = base::json_member(params, "path");
            const std::string path =
                path_value && path_value->is_string() ? trimmed(path_value->get<std::string>()) : std::string();
            if (path.empty()) return ready(base::fail(std::string(path_required)));
            const std::shared_ptr<slides::DeckKind> kind = deck->decks.read(app).kind();
            const slides::PptxImporter importer = deck->decks.read(app).importer();
            std::shared_ptr<slides::LiveDeck> live = deck->live;
            const fs::path file =
                resolve_file(path, project_of(params).value_or(0), artifacts::site_folder(deck->artifact), app);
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
