#include "documents/server_offer.h"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "lsp/server_table.h"

namespace documents {

namespace {

struct Offered {
    std::mutex mutex;
    std::set<std::string, std::less<>> names;
};

Offered& offered() {
    static Offered instance;
    return instance;
}

}  // namespace

std::optional<ServerOffer> server_offer_for(const std::filesystem::path& path, const lsp::ProgramFinder& find) {
    if (!find || lsp::find_server(path, find)) return std::nullopt;
    const std::string extension = lsp::path_extension(path);
    if (extension.empty()) return std::nullopt;
    for (const lsp::ServerRow& row : lsp::server_table()) {
        if (!row.serves(extension)) continue;
        std::optional<std::string> command = lsp::install_command(row);
        if (!command) return std::nullopt;
        return ServerOffer{.name = std::string(row.name), .command = std::move(*command)};
    }
    return std::nullopt;
}

bool server_offered(std::string_view name) {
    Offered& o = offered();
    std::scoped_lock lock(o.mutex);
    return o.names.contains(name);
}

void mark_server_offered(std::string_view name) {
    Offered& o = offered();
    std::scoped_lock lock(o.mutex);
    o.names.emplace(name);
}

void forget_server_offers() {
    Offered& o = offered();
    std::scoped_lock lock(o.mutex);
    o.names.clear();
}

std::string server_offer_text(const ServerOffer& offer) {
    return fmt::format("{} gives this file completion, hover and go to definition, but it is not installed.",
                       offer.name);
}

}  // namespace documents
