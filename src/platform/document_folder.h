#pragma once

// The folder of an open document (a deck's, a board's, a picture's), which
// the user named when making, importing or opening it: held as its root for
// as long as the document is open, as the workspace model holds a
// workspace's folders. Every read and write of the document reaches its
// files from that root; the folder's path is only the key it is found by,
// never opened again. A folder renamed away and replaced (by a link, or by
// another folder of the same name) while the document is open is not
// followed: the held root refuses it with `root_replaced_message`'s
// sentence until the document is closed and opened again.

#include <filesystem>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "platform/root.h"

namespace platform {

class DocumentFolder {
public:
    // Holds the folder at `folder` for as long as this (or a copy) lives: a
    // folder an open document holds already is shared, the one opened then,
    // else it is opened now, links on the way followed as the user named
    // it. Blocks: on the document's lane, where its files are read, never on
    // the UI thread.
    [[nodiscard]] static base::Result<DocumentFolder> hold(const std::filesystem::path& folder);

    const Root& root() const;

private:
    friend base::Result<Root> document_root(const std::filesystem::path& folder);
    struct Holding;
    explicit DocumentFolder(std::shared_ptr<const Holding> holding) : m_holding(std::move(holding)) {}
    std::shared_ptr<const Holding> m_holding;
};

// The root of `folder` as an open document holds it (a folder below it
// reached from that root), else as the workspace model holds it; refused
// (kind Refused) when neither does, so that no caller opens a document's
// folder by its path.
[[nodiscard]] base::Result<Root> document_root(const std::filesystem::path& folder);

// What `use` answers for `document_root(folder)`, or why there is none.
template <typename Use>
auto with_document_root(const std::filesystem::path& folder, Use&& use) -> std::invoke_result_t<Use, const Root&> {
    base::Result<Root> root = document_root(folder);
    if (!root) return std::unexpected(std::move(root).error());
    return std::forward<Use>(use)(std::as_const(*root));
}

}  // namespace platform
