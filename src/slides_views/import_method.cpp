// "deck.import": the agents' way to make slides of a PowerPoint file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "artifacts/manifest.h"
#include "base/errno_text.h"
#include "base/text.h"
#include "control/registry.h"
#include "platform/beneath.h"
#include "platform/copy_tree.h"
#include "platform/document_folder.h"
#include "platform/path_looks.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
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
        if (platform::path_kind(folder / given, platform::Links::Followed) == platform::PathKind::File)
            return folder / given;
    }
    return site / given;
}

// The file with its links resolved, when it lies in one of the folders an
// agent may import from (the workspace's and the deck's own), compared as
// the SQLite utility compares them. A file that is not there and one that
// lies elsewhere get the same refusal, which says nothing of what is there.
base::Result<fs::path> importable_file(const std::string& given, const fs::path& file,
                                       const std::vector<fs::path>& allowed, fs::path& folder) {
    if (auto real = store::normalize_path(file))
        for (const fs::path& candidate : allowed)
            if (auto real_folder = store::normalize_path(candidate);
                real_folder && store::path_starts_with(*real, *real_folder)) {
                folder = *real_folder;
                return *real;
            }
    return base::fail(fmt::format(
        "no file to import at {}: an agent imports only files inside this workspace's folders or the deck's own",
        given));
}

// A private folder of the program's own that goes with everything in it.
struct PrivateFolder {
    fs::path path;
    PrivateFolder() {
        std::string pattern = (fs::temp_directory_path() / "quillmarch-import-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// A file copied aside for the import, with the folder that holds it.
struct KeptCopy {
    fs::path file;
    std::shared_ptr<const PrivateFolder> folder;
};

// A presentation far larger than any a deck is made from is not copied.
constexpr std::uint64_t most_import_bytes = 1024 * 1024 * 1024;

// The checked file, read from beneath the folder it was checked in (a link
// on the way that leads out is refused), copied under its own name into
// `into`: the importer reads the very file checked, whatever is swapped in
// the folder meanwhile.
base::Result<fs::path> keep_a_copy(const std::string& given, const fs::path& file, const fs::path& folder,
                                   const fs::path& into) {
    auto opened = platform::with_document_root(folder, [&](const platform::Root& root) {
        return platform::open_beneath(root, file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    });
    if (!opened)
        return base::fail(fmt::format(
            "no file to import at {}: an agent imports only files inside this workspace's folders or the deck's own",
            given));
    auto source = platform::NamedFile::adopt(std::move(*opened), given);
    if (!source) return base::fail(fmt::format("{} is not a file", given));
    // Checked where it lies before a byte is copied: a sparse file of any
    // size an agent names costs nothing.
    if (source->size() > most_import_bytes)
        return base::fail(fmt::format("{} is {} MB; at most {} MB are imported", given, source->size() / (1024 * 1024),
                                      most_import_bytes / (1024 * 1024)));
    if (into.empty()) return base::fail("a private folder for the import could not be made");
    const fs::path kept = into / file.filename();
    auto folder_of_copy = platform::open_own_folder(into);
    if (!folder_of_copy)
        return base::fail(fmt::format("{} could not be copied: {}", given, folder_of_copy.error().message()));
    auto out = platform::open_beneath(*folder_of_copy, file.filename(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (!out) return base::fail(fmt::format("{} could not be copied: {}", given, out.error().message()));
    if (const int code = platform::copy_file_data(source->fd(), out->get()); code != 0)
        return base::fail(fmt::format("{} could not be read: {}", given, base::errno_text(code)));
    return kept;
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
            auto reached = artifacts::Hub::call_folders(project_of(params).value_or(0), params, app);
            if (!reached) return ready(base::fail(std::move(reached.error())));
            std::vector<fs::path> folders = std::move(*reached);
            const fs::path site = artifacts::site_folder(deck->artifact);
            const bool look = base::json_bool(params, "look").value_or(slides::read_deck_json(*live).slides.empty());
            // The file is looked for and read where its folder's looks belong:
            // on a network drive, on the drive's own thread.
            const fs::path given(path);
            const fs::path lane = given.is_absolute() ? given.parent_path() : folders.empty() ? site : folders.front();
            // Finding the file and copying it aside changes nothing of the
            // user's, so a drive met on the way takes the whole look again;
            // the import, which writes the deck, is run once.
            auto keeping = remote::look_handing_over(
                app, {lane},
                [path, folders = std::move(folders), site,
                 deck_folder = deck->artifact.folder]() -> base::Result<KeptCopy> {
                    std::vector<fs::path> allowed = folders;
                    allowed.push_back(deck_folder);
                    fs::path folder;
                    const fs::path file =
                        QM_TRY(importable_file(path, resolve_file(path, folders, site), allowed, folder));
                    auto kept_in = std::make_shared<const PrivateFolder>();
                    const fs::path kept = QM_TRY(keep_a_copy(path, file, folder, kept_in->path));
                    return KeptCopy{.file = kept, .folder = std::move(kept_in)};
                });
            return app.spawn([keeping = std::move(keeping), importer, live, look, kind,
                              deck_folder = deck->artifact.folder](runtime::App& app) mutable -> runtime::Task<Reply> {
                base::Result<KeptCopy> kept = co_await std::move(keeping);
                if (!kept) co_return base::fail(std::move(kept.error()));
                auto held = std::make_shared<std::optional<KeptCopy>>(std::move(*kept));
                auto importing = remote::look_handing_over(
                    app, {deck_folder},
                    [held, importer, live, look, kind]() -> Reply {
                        // The copy goes with the run, where its folder is removed.
                        const KeptCopy copy = *std::exchange(*held, std::nullopt);
                        std::string report = QM_TRY(import_into_deck(importer, copy.file, live, look, kind));
                        base::Json answer = base::Json::object();
                        answer["text"] = std::move(report);
                        return answer;
                    },
                    remote::Handover::Once);
                co_return co_await std::move(importing);
            });
        }));
}

}  // namespace slides_views
