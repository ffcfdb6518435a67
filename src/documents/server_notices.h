#pragma once

// A document's notices to the language servers of its folder: the open,
// change and save notices go to the folder's manager, which starts the
// file's server on first use; the paths it opened are closed when the
// document goes.

#include <filesystem>
#include <memory>
#include <set>

#include "documents/language_servers.h"
#include "lsp/manager.h"
#include "runtime/app.h"

namespace documents {

class ServerNotices final : public LanguageServers {
public:
    ServerNotices(runtime::App& app, runtime::Entity<lsp::LspManager> manager);
    ~ServerNotices() override;
    ServerNotices(const ServerNotices&) = delete;
    ServerNotices& operator=(const ServerNotices&) = delete;

    bool is_open(const std::filesystem::path& path) const override;
    void did_open(const std::filesystem::path& path, std::string_view text) override;
    void did_change(const std::filesystem::path& path, std::string_view text) override;
    void did_save(const std::filesystem::path& path) override;
    void did_close(const std::filesystem::path& path) override;
    void files_changed(const std::vector<std::filesystem::path>& paths) override;

private:
    runtime::App& m_app;
    runtime::Entity<lsp::LspManager> m_manager;
    std::set<std::filesystem::path> m_opened;
};

// The notices of a document under `root`; none while the program runs no
// language servers (a test without the service), which the document takes
// as no server for any file.
std::shared_ptr<LanguageServers> servers_for_root(runtime::App& app, const std::filesystem::path& root);

}  // namespace documents
