#pragma once

// The slide-deck page kind: the deck's page (editor, viewer, presenter and
// render page in one), the page app's files and fonts, and the page's calls
// (reading the deck, edits and undo, what the page tells the program,
// uploads and comments). It keeps each open deck live, with a watch on its
// folder, in a cache of at most 24.
//
// Lock order: the cache, then a live deck. The comment lock is taken alone.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "artifact_server/kinds.h"
#include "base/json.h"
#include "files/disk_watch.h"
#include "runtime/channel.h"
#include "runtime/subscription.h"
#include "slides/comments.h"
#include "slides/live_deck.h"

namespace slides {

// A deck's id and what happened to it, for the program's deck windows.
using DeckNotice = std::pair<std::string, base::Json>;
// The room of a served artifact by its id; none while it is not served.
using RoomFinder = std::function<std::shared_ptr<artifacts::Room>(const std::string&)>;
// Makes slides from a kept PowerPoint file; the text to show.
using PptxImporter =
    std::function<base::Result<std::string>(const std::filesystem::path& kept, LiveDeck& deck, bool deck_is_empty)>;

inline constexpr std::size_t live_deck_limit = 24;
inline constexpr std::uint64_t upload_limit = 200ull * 1024 * 1024;

struct DeckKindOptions {
    // None: decks are not watched.
    std::shared_ptr<files::DiskWatch> disk;
    RoomFinder rooms;
    runtime::Sender<DeckNotice> notices;
    PptxImporter import_pptx;
    // How long a deck's folder stays quiet before it is read again.
    std::chrono::milliseconds quiet{140};
};

// The page app's text of that name; the empty text for any other.
std::string app_file(std::string_view name);

class DeckKind final : public artifacts::PageKind {
public:
    explicit DeckKind(DeckKindOptions options);
    ~DeckKind() override;
    DeckKind(const DeckKind&) = delete;
    DeckKind& operator=(const DeckKind&) = delete;

    std::optional<artifacts::HttpResponse> serve(const artifacts::KindRequest& request) override;
    void forget(const std::string& id) override;

    // Custom-property declarations, without braces, that give the page the
    // program's colours; the decks open now get them as the room event
    // "chrome", pages loaded later in their template.
    void set_chrome_css(std::string css);

    // Finds or opens the deck's live state; never fails.
    std::shared_ptr<LiveDeck> live_deck(const std::string& deck_id, const std::filesystem::path& artifact_folder);
    // The deck's live state when it is open; none is made.
    std::shared_ptr<LiveDeck> find_live(const std::string& deck_id) const;
    // Tells the deck's open pages (room event "deck") and the program.
    void announce_deck_change(const std::string& deck_id, const DeckChange& change, std::string_view by);
    void send_notice(const std::string& deck_id, base::Json value);
    // The room event "command" to every open page of the deck; false when
    // no page has the deck open.
    bool send_command(const std::string& deck_id, const base::Json& command);
    // One comment operation under the kind's comment lock, so that the
    // page's and the agents' operations never interleave; a success tells
    // the deck's open pages (room event "comments").
    [[nodiscard]] base::Result<CommentOutcome> change_comments(const std::string& deck_id,
                                                               const std::filesystem::path& artifact_folder,
                                                               const base::Json& operation, const std::string& author);
    // Whether the deck is in the cache with its folder watched.
    bool is_watching(const std::string& deck_id) const;

    struct Shared;
    struct Entry;

private:
    artifacts::HttpResponse serve_call(const artifacts::KindRequest& request, std::string_view name);
    artifacts::HttpResponse page(const artifacts::KindRequest& request);
    artifacts::HttpResponse page_change(const artifacts::KindRequest& request, LiveDeck& deck);
    artifacts::HttpResponse page_comment(const artifacts::KindRequest& request);
    artifacts::HttpResponse tell(const artifacts::KindRequest& request, LiveDeck& deck);
    artifacts::HttpResponse media(const artifacts::KindRequest& request);
    artifacts::HttpResponse import_upload(const artifacts::KindRequest& request, LiveDeck& deck);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<files::DiskWatch> m_disk;
    PptxImporter m_import;
    std::chrono::milliseconds m_quiet;
    mutable std::shared_mutex m_chrome_lock;
    std::string m_chrome_css;
    mutable std::mutex m_cache_lock;
    std::map<std::string, std::unique_ptr<Entry>> m_cache;
    std::uint64_t m_uses = 0;
    std::mutex m_comment_lock;
};

// The program's one deck kind, kept as a global by the start-up, which also
// follows the theme with it.
struct InstalledDeckKind {
    std::shared_ptr<DeckKind> kind;
    std::shared_ptr<runtime::Subscription> theme_changed;
};

// The media name an upload is kept under: "media/<stem>-<mark>.<ext>".
std::string media_name(std::string_view upload_name, std::string_view bytes);
// Whether the upload's first bytes are of the kind its extension names.
bool bytes_match_extension(std::string_view extension, std::string_view bytes);

}  // namespace slides
