/*
 * Connects a document to services looked up by its root folder, and copes with a program that runs
 * no language servers. attach_language_features() gives the editor its provider first and then, if
 * there is a manager, lets both the file view and the editor follow its diagnostics.
 */
#include "files_views/document_servers.h"

#include "code_intel/code_index.h"
#include "documents/server_notices.h"
#include "editor_lsp/server_provider.h"
#include "lsp/service.h"

namespace workspace {

std::shared_ptr<documents::LanguageServers> document_notices(runtime::App& app, const std::filesystem::path& root) {
    return documents::servers_for_root(app, root);
}

std::shared_ptr<const lsp::ProgramFinder> server_program_finder(runtime::App& app) {
    // Tested before the static below, so the finder is first built by a call that finds servers
    // installed; later calls share that one.
    if (!lsp::LanguageServers::installed(app)) return nullptr;
    static const auto finder = std::make_shared<const lsp::ProgramFinder>(lsp::login_program_finder());
    return finder;
}

runtime::Subscription attach_language_features(runtime::App& app, const runtime::Entity<documents::FileView>& document,
                                               const std::filesystem::path& root) {
    auto manager = lsp::LanguageServers::for_root(app, root);
    const std::filesystem::path path = document.read(app).path();
    const runtime::Entity<editor::CodeEditor> editor = document.read(app).editor();
    // Without servers the code index still answers go to definition.
    auto provider = std::make_shared<editor_lsp::ServerLanguageProvider>(
        app, root, path, manager ? manager->downgrade() : runtime::WeakEntity<lsp::LspManager>{},
        code_intel::CodeIndex::for_root(root));
    editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        e.set_provider(0, std::move(provider), cx);
    });
    // The provider is already set by now, so leaving here still keeps go to definition from the
    // code index.
    if (!manager) return {};
    document.update(app,
                    [&](documents::FileView& v, documents::FileView::Cx& cx) { v.follow_diagnostics(*manager, cx); });
    return editor_lsp::show_diagnostics(app, *manager, editor.downgrade(), path);
}

}  // namespace workspace
