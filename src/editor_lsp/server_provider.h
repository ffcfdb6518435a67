#pragma once

// The code editor's language hooks answered by the language servers and the
// code index: completion and hover from the file's server, go to definition
// from the server with the index as fallback, rename through the server,
// and the server's diagnostics shown on the editor's text. The file
// documents keep their files open with the servers themselves.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "code_intel/code_intel.h"
#include "editor/code_editor.h"
#include "editor/providers.h"
#include "lsp/manager.h"
#include "lsp/providers.h"
#include "runtime/app.h"

namespace editor_lsp {

// Protocol answers in editor columns, turned into the editor's byte ranges.
editor::Range byte_range(const base::Json& range, std::string_view text);
std::vector<editor::CompletionItem> completion_items(const base::Json& answer);
// A hover's contents as one text: Markdown as the server wrote it (a
// language-tagged string fenced as code in that language), or plain text
// when the server marked it so.
struct HoverText {
    std::string text;
    bool markdown = true;
    friend bool operator==(const HoverText&, const HoverText&) = default;
};
HoverText hover_text(const base::Json& contents);
// Links of this file get an empty path and ranges over `text`; links of
// other files are read from disk (ranges left at the file's start when it
// cannot be read).
std::vector<editor::Location> locations(const std::vector<base::Json>& links, const std::filesystem::path& path,
                                        std::string_view text);
// The server's diagnostics (protocol positions) on the editor's text.
std::vector<editor::Diagnostic> diagnostics(const std::vector<base::Json>& published, std::string_view text);

class ServerLanguageProvider final : public editor::LanguageProvider {
public:
    ServerLanguageProvider(runtime::App& app, std::filesystem::path root, std::filesystem::path path,
                           runtime::WeakEntity<lsp::LspManager> manager, std::shared_ptr<code_intel::CodeIndex> index);

    void completions(const editor::ProviderRequest& request,
                     std::function<void(std::vector<editor::CompletionItem>)> answer) override;
    void hover(const editor::ProviderRequest& request,
               std::function<void(std::optional<editor::HoverInfo>)> answer) override;
    void definition(const editor::ProviderRequest& request,
                    std::function<void(std::vector<editor::Location>)> answer) override;

private:
    runtime::App& m_app;
    std::filesystem::path m_path;
    runtime::WeakEntity<lsp::LspManager> m_manager;
    lsp::LspProvider m_server;
    code_intel::CodeIntelProvider m_definitions;
};

// Shows the manager's diagnostics of `path` on the editor as they change.
runtime::Subscription show_diagnostics(runtime::App& app, const runtime::Entity<lsp::LspManager>& manager,
                                       runtime::WeakEntity<editor::CodeEditor> editor, std::filesystem::path path);

}  // namespace editor_lsp
