/*
 * Keeps one manager per root folder in an app-wide global. The install step must come first: it
 * falls back to the login environment, ties stop_all to the app's quit and stores the global. From
 * then on for_root finds or makes managers, while before it lookups give nothing and stopping does
 * nothing.
 */
#include "lsp/service.h"

#include "env/login_env.h"
#include "lsp/paths.h"

namespace lsp {

void LanguageServers::install(runtime::App& app, ManagerOptions options, AllServers all_servers) {
    if (!options.environment) options.environment = [] { return env::login_env(); };
    LanguageServers servers;
    servers.m_options = std::move(options);
    servers.m_all_servers = std::move(all_servers);
    servers.m_quit = app.on_quit([](runtime::App& app) { stop_all(app); });
    app.set_global(std::move(servers));
}

bool LanguageServers::installed(const runtime::App& app) { return app.has_global<LanguageServers>(); }

std::optional<runtime::Entity<LspManager>> LanguageServers::for_root(runtime::App& app,
                                                                     const std::filesystem::path& root) {
    if (!installed(app)) return std::nullopt;
    std::string key = path_key(root);
    if (const auto* servers = app.try_global<LanguageServers>()) {
        if (auto it = servers->m_managers.find(key); it != servers->m_managers.end()) return it->second;
    }
    return app.update_global<LanguageServers>([&](LanguageServers& servers, runtime::App& app) {
        // A copy, so that the answer for this root does not leak into the options the next folder
        // starts from.
        ManagerOptions options = servers.m_options;
        if (servers.m_all_servers) options.all_servers = servers.m_all_servers(root);
        auto manager = app.new_entity<LspManager>([&] { return LspManager(root, std::move(options)); });
        servers.m_managers.emplace(key, manager);
        return manager;
    });
}

void LanguageServers::stop_all(runtime::App& app) {
    const auto* servers = app.try_global<LanguageServers>();
    if (!servers) return;
    // The handles are copied out first, so the loop does not walk the global's map while each
    // update holds the app.
    std::vector<runtime::Entity<LspManager>> managers;
    for (const auto& [key, manager] : servers->m_managers) managers.push_back(manager);
    for (auto& manager : managers) manager.update(app, [](LspManager& m) { m.stop_all(); });
}

}  // namespace lsp
