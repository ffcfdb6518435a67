/*
 * Gives page kinds what they need to join a registry and to answer requests: reading the raw
 * query, filling page templates and building plain responses. The functions keep no state between
 * calls.
 */
#include "artifact_server/kinds.h"

namespace artifacts {

void register_kind(KindRegistry& registry, const std::string& name, std::shared_ptr<PageKind> kind) {
    registry.register_kind(name, std::move(kind));
}

bool has_query_param(const HttpRequest& request, std::string_view name) {
    std::string_view rest = request.query;
    while (!rest.empty()) {
        // The last piece has no "&" after it: `amp` is then npos, substr takes all that is left,
        // and the loop must end before remove_prefix.
        const std::size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        // Names are compared undecoded. In "a=1&guest" the second piece has no "=", so the whole
        // piece counts as the name.
        if (piece.substr(0, piece.find('=')) == name) return true;
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return false;
}

std::string fill_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string out;
    std::size_t size = text.size();
    for (const auto& value : values) size += value.second.size();
    out.reserve(size);
    std::size_t at = 0;
    while (at < text.size()) {
        bool filled = false;
        // The first listed name that matches wins, so a name that begins with another must stand
        // before it.
        if (text.compare(at, 2, "__") == 0)
            for (const auto& [name, value] : values)
                if (text.compare(at, name.size(), name) == 0) {
                    // Only the place in the template moves on; the value just added is not
                    // scanned.
                    out += value;
                    at += name.size();
                    filled = true;
                    break;
                }
        if (!filled) out += text[at++];
    }
    return out;
}

HttpResponse typed_response(std::uint16_t status, std::string content_type, std::string cache, std::string body) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", std::move(content_type));
    response.headers.emplace_back("Cache-Control", std::move(cache));
    response.body = std::move(body);
    return response;
}

HttpResponse no_content() {
    HttpResponse response;
    response.status = 204;
    return response;
}

}  // namespace artifacts
