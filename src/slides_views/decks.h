#pragma once

// The program's hub of decks: one `Decks` entity, started with the
// workspace after the artifact hub. It listens on the deck kind's channel
// (what the pages tell, and every announced change), keeps the deck's
// artifact record following the deck (its title at once, its update time
// at most every 20 s), and makes decks: empty ones, and ones made from a
// PowerPoint file. The list of decks is the artifact hub's.
//
//   auto decks = slides_views::Decks::global(app);
//   auto made = decks->update(app, [](Decks& d, Decks::Cx& cx) {
//       return d.create("Untitled deck", "paper", std::nullopt, cx);
//   });

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "artifacts/hub.h"
#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "runtime/channel.h"
#include "slides/deck_kind.h"

namespace slides_views {

inline constexpr const char* hub_log_target = "qm_slides::hub";
inline constexpr std::string_view decks_not_available = "decks are not available";
inline constexpr std::string_view no_artifacts = "this build has no artifacts";
inline constexpr std::string_view untitled_deck = "Untitled deck";

// One message of the deck kind's channel that the hub passes on to its
// subscribers: a page's render replies and what else it tells.
struct DeckEvent {
    std::string deck_id;
    base::Json body;
};

class Decks {
public:
    using Cx = runtime::Context<Decks>;
    template <class T>
    using Job = runtime::Task<base::Result<T>>;

    // Without the artifact hub nothing is started and no global is set.
    static void init(runtime::App& app, std::shared_ptr<slides::DeckKind> kind,
                     runtime::Receiver<slides::DeckNotice> notices, slides::PptxImporter importer);
    static std::optional<runtime::Entity<Decks>> global(const runtime::App& app);

    const std::shared_ptr<slides::DeckKind>& kind() const { return m_kind; }
    const slides::PptxImporter& importer() const { return m_import; }

    void handle_message(slides::DeckNotice message, Cx& cx);
    // A new empty deck in the workspace's artifacts; "paper" for a look of
    // no known name.
    Job<artifacts::Artifact> create(std::string title, std::string look, std::optional<artifacts::Source> source,
                                    Cx& cx);
    // A new deck named after the file, filled with its slides; a failed
    // import takes the new deck away again.
    Job<artifacts::Artifact> import_file(std::filesystem::path path, Cx& cx);
    // The artifact took a new title: the deck's record follows.
    void follow_artifact_title(const artifacts::Artifact& artifact, Cx& cx);

    // The title a deck made from this file gets.
    static std::string title_for_file(const std::filesystem::path& path);

private:
    std::shared_ptr<slides::DeckKind> m_kind;
    slides::PptxImporter m_import;
    runtime::Task<void> m_listener;
    std::map<std::string, std::chrono::steady_clock::time_point> m_artifact_touched;
};

struct DecksGlobal {
    runtime::Entity<Decks> decks;
};

// Runs the import on the calling (background) thread, then brings the deck
// in step with what it wrote and tells its pages, as changed from outside.
[[nodiscard]] base::Result<std::string> import_into_deck(const slides::PptxImporter& importer,
                                                         const std::filesystem::path& path,
                                                         const std::shared_ptr<slides::LiveDeck>& deck, bool look,
                                                         const std::shared_ptr<slides::DeckKind>& kind);

// "deck.import": a PowerPoint file's slides after the deck's own; entered
// with the other deck methods.
void register_import_method(runtime::App& app);

}  // namespace slides_views
