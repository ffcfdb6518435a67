#pragma once

// The control methods through which agents work on a workspace's decks
// ("deck.guide", "deck.look", "deck.comments", "deck.import",
// "deck.create", "deck.list"), and what their handlers share: which deck a call is about
// and which slide a value names.
//
//   auto deck = slides_views::resolve_deck(params, app);
//   if (!deck) return base::fail(std::move(deck.error()));
//   slides::Deck record = slides::read_deck_json(*deck->live);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "artifacts/manifest.h"
#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "slides/comments.h"
#include "slides/deck_record.h"
#include "slides/live_deck.h"
#include "slides_views/decks.h"

namespace slides_views {

inline constexpr std::string_view product_name = "Quillmarch";

// The deck a method works on, its live copy brought in step with its folder.
struct ResolvedDeck {
    artifacts::Artifact artifact;
    runtime::Entity<Decks> decks;
    std::shared_ptr<slides::LiveDeck> live;
};

// The calling chat's workspace: a JSON integer within 64 bits, else none.
std::optional<std::int64_t> project_of(const base::Json& params);

// The deck beside the chat, else the one `deck` names, else the one
// changed last; the deck's open pages hear of files changed on disk.
[[nodiscard]] base::Result<ResolvedDeck> resolve_deck(const base::Json& params, runtime::App& app);
// The workspace's decks, changed last first (ties keep the list's order).
std::vector<artifacts::Artifact> workspace_decks(std::int64_t project, runtime::App& app);
// The deck whose own folder is one of the workspace's folders: its own chat.
std::optional<artifacts::Artifact> deck_beside_chat(std::int64_t project, runtime::App& app);
// A slide by number from 1 (a JSON integer or a decimal text) or by file
// ("cover", "slides/cover", "slides/cover.html"); none for anything else.
std::optional<std::string> pick_slide(const std::vector<slides::SlideRef>& slides, const base::Json& value);

inline constexpr std::size_t look_picture_limit = 8;

// What "deck.look" hands its report: the slides to picture (at most 8, in
// the order asked), how many were asked for, and the deck's version when
// the call came, which a page's report must have measured to count.
struct LookRequest {
    std::vector<std::string> files;
    std::size_t asked = 0;
    ResolvedDeck deck;
    std::uint64_t version = 0;
    bool view_open = false;
};

// The slides `render` names: "all", a number or file, or a list of them;
// repeats kept, what names no slide left out.
std::vector<std::string> slides_to_picture(const std::vector<slides::SlideRef>& slides, const base::Json* render);
// At most 1280 pixels wide; what does not decode or encode comes back as it came.
std::string shrink_slide_picture(std::string picture);
// Never an error: what was not measured or pictured is told in the text.
runtime::Task<base::Result<base::Json>> look_report(LookRequest request, runtime::App& app);
runtime::Task<base::Result<base::Json>> look_method(const base::Json& params, runtime::App& app);

[[nodiscard]] base::Result<base::Json> list_method(const base::Json& params, runtime::App& app);
[[nodiscard]] base::Result<base::Json> comments_method(const base::Json& params, runtime::App& app);

// Every deck method, in the order agents are told of them; a name already
// registered is replaced.
void register_deck_methods(runtime::App& app);

}  // namespace slides_views
