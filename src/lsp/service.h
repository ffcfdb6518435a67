#pragma once

// The program's language servers: one manager per root folder, made on
// first use, and every server stopped when the program quits.

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "lsp/manager.h"
#include "runtime/app.h"

namespace lsp {

class LanguageServers {
public:
    // Whether a folder's manager may start every server (false: only those
    // marked for any folder), asked once per folder.
    using AllServers = std::function<bool(const std::filesystem::path&)>;
    // Installs the global and its stop at quit.
    static void install(runtime::App& app, ManagerOptions options = {}, AllServers all_servers = {});
    static bool installed(const runtime::App& app);
    // The manager of the folder; none when the service is not installed.
    static std::optional<runtime::Entity<LspManager>> for_root(runtime::App& app, const std::filesystem::path& root);
    // Stops every server of every folder; the managers stay.
    static void stop_all(runtime::App& app);

    std::size_t manager_count() const { return m_managers.size(); }

private:
    ManagerOptions m_options;
    AllServers m_all_servers;
    std::map<std::string, runtime::Entity<LspManager>> m_managers;
    runtime::Subscription m_quit;
};

}  // namespace lsp
