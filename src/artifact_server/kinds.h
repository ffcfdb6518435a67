#pragma once

// Page kinds: artifacts whose pages another part of the program owns (decks,
// boards). The kind answers its artifacts' requests first and leaves what it
// does not claim to the server's own routes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "artifact_server/http.h"
#include "artifact_server/room.h"
#include "artifacts/serving.h"

namespace artifacts {

// What a kind is told of one request. Borrowed for the call only.
struct KindRequest {
    // The calling page's number in the room, from "x-artifact-page".
    std::optional<std::uint64_t> page;
    std::string artifact_id;
    std::filesystem::path folder;
    const HttpRequest& request;
    Room& room;
    bool owner = false;
    bool may_change = false;
};

// Called from many connection threads at once and with no server lock held:
// a kind guards its own state.
class PageKind : public ArtifactKind {
public:
    // Nothing: the request is not the kind's.
    virtual std::optional<HttpResponse> serve(const KindRequest& request) = 0;
};

// Replaces a kind registered under the same name.
void register_kind(KindRegistry& registry, const std::string& name, std::shared_ptr<PageKind> kind);

// What the page kinds answer with.
// Whether the raw query names the parameter, with a value or without.
bool has_query_param(const HttpRequest& request, std::string_view name);
// Every placeholder ("__NAME__") is filled in one pass, so a value that
// holds another placeholder's name stays as it is.
std::string fill_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values);
HttpResponse typed_response(std::uint16_t status, std::string content_type, std::string cache, std::string body);
HttpResponse no_content();

}  // namespace artifacts
