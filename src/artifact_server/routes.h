#pragma once

// What a connection does with a request once it is read: who is asking,
// then the page's stream, the site's files or the app's own routes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "artifact_server/http.h"
#include "artifact_server/room.h"

namespace artifacts {

struct ArtifactServer;

inline constexpr std::string_view app_prefix = "/_artifact/";
inline constexpr std::uint64_t script_page_limit = 32ull * 1024 * 1024;

// Written with keep-alive as the request asked, or closing the connection.
struct Answer {
    HttpResponse response;
    bool close = false;
};
struct HandedOver {};
using Dispatched = std::variant<Answer, HandedOver>;

class ConnectionSlot;

Dispatched dispatch(Fd& socket, ConnectionSlot& slot, const std::shared_ptr<ArtifactServer>& server, bool network,
                    HttpRequest& request);

std::string content_type_for(std::string_view path);
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(std::string_view value, std::uint64_t size);
std::optional<std::size_t> find_open_tag(std::string_view bytes, std::string_view tag);
std::string inject_page_script(std::string_view page, bool guest);
bool from_own_page(const HttpRequest& request);
std::optional<std::uint64_t> page_number(const HttpRequest& request);
HttpResponse redirect(std::uint16_t status, std::string_view path);
HttpResponse serve_file(const std::filesystem::path& site, const std::filesystem::path& file,
                        const HttpRequest& request, bool guest);
HttpResponse shared_page(std::string_view message);
// A network visitor's level, or the answer that turns them away or lets them in.
std::variant<Access, Answer> network_access(const ArtifactServer& server, const HttpRequest& request);
HttpResponse asset_response(std::string content_type, std::string bytes);

// The owner's or the shared store; the key that changed, if any.
std::pair<HttpResponse, std::optional<std::string>> serve_storage(ArtifactServer& server,
                                                                  const std::filesystem::path& folder,
                                                                  const HttpRequest& request);
HttpResponse room_post(ArtifactServer& server, std::string_view body, Access access);
// Takes the connection over for the page's stream until the page goes, or
// until the pool lets the stream go for a newer connection.
void artifact_room(Fd socket, ConnectionSlot& slot, const std::shared_ptr<ArtifactServer>& server,
                   const HttpRequest& request, Access access, bool network);

// The kit's font faces, with each file under `base`.
std::string kit_fonts_css(std::string_view base);
// One of those fonts by its file name, cached for a day; none for another name.
std::optional<HttpResponse> kit_font(std::string_view file);

// The program's page script, served to every page.
const std::string& page_script();
// The page kit's "kit.css" or "ui.js".
const std::string& embedded_asset(std::string_view name);

}  // namespace artifacts
