#pragma once

// The editor's questions answered by the language server of a file: the
// editor's byte offset turned into a protocol position, the request sent
// through the folder's manager, and every position of the answer turned
// back into editor columns (lines and characters) before the editor sees it.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "lsp/manager.h"
#include "runtime/app.h"

namespace lsp {

// A definition answer (one Location, a list of them or a list of
// LocationLinks) as LocationLinks.
std::vector<base::Json> definition_links(const base::Json& answer);
// Converts the links' ranges: the origin against the requesting text, the
// targets against the text of the file they name (read from disk when it is
// another file; left as sent when it cannot be read).
void convert_links(std::vector<base::Json>& links, std::string_view text, const std::filesystem::path& path);
// A completion answer with its edit ranges in editor columns; null gives an
// empty list.
base::Json convert_completion(base::Json answer, std::string_view text);
// A hover with its range in editor columns; none for no answer.
std::optional<base::Json> convert_hover(base::Json answer, std::string_view text);

using Snapshot = std::shared_ptr<const std::string>;

class LspProvider {
public:
    LspProvider(std::filesystem::path path, runtime::WeakEntity<LspManager> manager)
        : m_path(std::move(path)), m_manager(std::move(manager)) {}

    const std::filesystem::path& path() const { return m_path; }

    runtime::Task<base::Result<std::vector<base::Json>>> definitions(runtime::App& app, Snapshot text,
                                                                     std::size_t offset) const;
    runtime::Task<base::Result<base::Json>> completions(runtime::App& app, Snapshot text, std::size_t offset,
                                                        base::Json context) const;
    runtime::Task<base::Result<std::optional<base::Json>>> hover(runtime::App& app, Snapshot text,
                                                                 std::size_t offset) const;
    // Whether the inserted text should open the completion list.
    static bool is_completion_trigger(std::size_t offset, std::string_view inserted);

private:
    std::filesystem::path m_path;
    runtime::WeakEntity<LspManager> m_manager;
};

}  // namespace lsp
