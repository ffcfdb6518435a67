#include "platform/document_folder.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/paths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The folders open documents hold, by their path; an entry lives while any
// document still holds it, so a later hold shares the folder first opened.
struct Open {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<const void>> holdings;
};

Open& open_documents() {
    static Open* all = new Open();
    return *all;
}

// As `Root` keys a path: absolute, normal, without a trailing separator.
fs::path document_key(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    fs::path normal = (ec ? folder : absolute).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

struct DocumentFolder::Holding {
    Root root;
    std::string key;
    bool registered = false;

    Holding(Root root, std::string key) : root(std::move(root)), key(std::move(key)) {}
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;
    // The holding at `key` while a document still holds it; under the lock.
    static std::shared_ptr<const Holding> held_now(Open& all, const std::string& key) {
        auto it = all.holdings.find(key);
        if (it == all.holdings.end()) return nullptr;
        return std::static_pointer_cast<const Holding>(it->second.lock());
    }
    ~Holding() {
        if (!registered) return;
        Open& all = open_documents();
        std::lock_guard locked(all.lock);
        // A later hold may have taken the slot after this one expired.
        if (auto it = all.holdings.find(key); it != all.holdings.end() && it->second.expired()) all.holdings.erase(it);
    }
};

base::Result<DocumentFolder> DocumentFolder::hold(const fs::path& folder) {
    if (folder.empty())
        return base::fail(base::Error(PlatformErrorKind::Refused, "No document folder was given to hold."));
    const std::string key = document_key(folder).string();
    Open& all = open_documents();
    {
        std::lock_guard locked(all.lock);
        if (auto shared = Holding::held_now(all, key)) return DocumentFolder(std::move(shared));
    }
    // Opened outside the lock: a folder slow to answer holds up no other
    // document's lookups.
    auto fresh = std::make_shared<Holding>(QM_TRY(Root::open(NamedFolder::user_named(key))), key);
    std::shared_ptr<const Holding> kept;
    {
        std::lock_guard locked(all.lock);
        kept = Holding::held_now(all, key);
        if (!kept) {
            fresh->registered = true;
            all.holdings[key] = std::shared_ptr<const void>(fresh);
            kept = fresh;
        }
    }
    // A hold made meanwhile by another thread keeps the folder it opened;
    // this one goes here, outside the lock its end would take.
    fresh.reset();
    return DocumentFolder(std::move(kept));
}

const Root& DocumentFolder::root() const { return m_holding->root; }

base::Result<Root> document_root(const fs::path& folder) {
    const fs::path key = document_key(folder);
    std::shared_ptr<const DocumentFolder::Holding> holding;
    {
        Open& all = open_documents();
        std::lock_guard locked(all.lock);
        std::size_t best = 0;
        for (const auto& [path, weak] : all.holdings)
            if (path.size() > best && lexically_holds(fs::path(path), key))
                if (auto held = std::static_pointer_cast<const DocumentFolder::Holding>(weak.lock())) {
                    holding = std::move(held);
                    best = path.size();
                }
    }
    if (holding) {
        // Said before any look beneath it, in the document's own words; a
        // look that failed for a passing reason (descriptors run out) is
        // that failure, not a folder gone.
        const Root& root = holding->root;
        const base::Result<struct stat> now = path_facts(root.path());
        if (!now && !now.error().is(PlatformErrorKind::NotFound)) return base::fail(now.error());
        if (!now || now->st_dev != root.device() || now->st_ino != root.inode())
            return base::fail(base::Error(
                PlatformErrorKind::Refused,
                fmt::format("The folder {0} was moved, replaced or removed while its document was open, so nothing "
                            "is read or written there. Putting that folder back at {0} clears this, as does "
                            "closing the document and opening it again.",
                            root.path().string())));
        const Place place = QM_TRY(holding->root.place(key));
        return holding->root.open_folder(place);
    }
    if (Root::held_place(key)) return Root::held_folder(key);
    return base::fail(base::Error(PlatformErrorKind::Refused,
                                  fmt::format("The folder {} is in no open document or workspace.", key.string())));
}

}  // namespace platform
