#pragma once

// The offer to install the language server a file's kind lacks. It is
// rationed per server: within a run only the file it first appeared for
// shows it, and across runs a server is offered again only a month after
// its last offer, the times kept in the settings under "lsp.offered".

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/app.h"
#include "store/handle.h"

namespace documents {

struct ServerOffer {
    std::string name;
    std::string command;
    friend bool operator==(const ServerOffer&, const ServerOffer&) = default;
};

// The first server row for the path's extension that installs with a
// package tool's command; rows that install by hand are passed over. None
// when no such row serves the extension.
std::optional<ServerOffer> offer_for_path(const std::filesystem::path& path);

inline constexpr std::string_view offered_setting = "lsp.offered";
// Thirty days, in milliseconds.
inline constexpr std::int64_t reoffer_after_ms = 2'592'000'000;

// When each server was last offered, in milliseconds since 1970.
using OfferTimes = std::map<std::string, std::int64_t, std::less<>>;
// The setting's value: an object of integers; anything else counts as none.
std::optional<OfferTimes> parse_offer_times(std::string_view json);

// The process's record of offers; every operation takes its one lock.
class OfferedServers {
public:
    static OfferedServers& process();

    // Takes the stored times as the last offers, and the store as where new
    // ones are written. What was shown in this run stays.
    void load(const store::StoreHandle& store);
    // Whether a document of `path` shows the offer now. A new offer is noted
    // for the path and its time written to the store in the background; the
    // first store a document brings is read before its first decision. UI
    // thread only.
    bool decide(const ServerOffer& offer, const std::filesystem::path& path, std::int64_t now_ms,
                const store::StoreHandle* store, runtime::App& app);
    // The user answered: no file shows this server's offer again this run.
    void note_answered(std::string_view name);
    OfferTimes offer_times() const;
    // Forgets everything, the store included, as a restart does; for tests.
    void forget();

private:
    void load_locked(const store::StoreHandle& store);

    mutable std::mutex m_mutex;
    // The file each offer of this run was made for; empty once answered.
    std::map<std::string, std::filesystem::path, std::less<>> m_shown;
    OfferTimes m_offered;
    std::optional<store::StoreHandle> m_store;
};

std::string server_offer_text(const ServerOffer& offer);
std::string server_install_tip(const ServerOffer& offer);

}  // namespace documents
