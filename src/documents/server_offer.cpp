/*
 * Chooses an installable server for a file and decides whether that file shows the offer. decide
 * looks first at what this run has shown, then at the last offer times, and notes a new offer in
 * both maps before it queues the write. Both maps and the store handle are guarded by one mutex;
 * the functions outside the class keep no state.
 */
#include "documents/server_offer.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "lsp/paths.h"
#include "lsp/server_table.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace documents {

std::optional<ServerOffer> offer_for_path(const std::filesystem::path& path) {
    const std::string extension = lsp::path_extension(path);
    if (extension.empty()) return std::nullopt;
    for (const lsp::ServerRow& row : lsp::server_table()) {
        if (!row.serves(extension)) continue;
        if (std::optional<std::string> command = lsp::install_command(row))
            return ServerOffer{.name = std::string(row.name), .command = std::move(*command)};
    }
    return std::nullopt;
}

std::optional<OfferTimes> parse_offer_times(std::string_view json) {
    auto parsed = base::parse_json(json);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    OfferTimes times;
    for (const auto& [name, value] : parsed->items()) {
        // One value that is not an integer rejects the whole object, so {"a": 5, "b": "x"} gives
        // none and not just a.
        if (!value.is_number_integer()) return std::nullopt;
        times[name] = value.get<std::int64_t>();
    }
    return times;
}

OfferedServers& OfferedServers::process() {
    static OfferedServers instance;
    return instance;
}

void OfferedServers::load(const store::StoreHandle& store) {
    std::scoped_lock lock(m_mutex);
    load_locked(store);
}

// The caller must hold m_mutex, which is not recursive: decide calls this with the lock taken,
// where load would deadlock.
void OfferedServers::load_locked(const store::StoreHandle& store) {
    const std::optional<std::string> stored = store::get_setting(store, offered_setting);
    std::optional<OfferTimes> times = stored ? parse_offer_times(*stored) : std::nullopt;
    // The stored times replace those in memory and do not merge with them; a missing or unreadable
    // setting leaves an empty list.
    m_offered = times ? std::move(*times) : OfferTimes{};
    m_store = store;
}

bool OfferedServers::decide(const ServerOffer& offer, const std::filesystem::path& path, std::int64_t now_ms,
                            const store::StoreHandle* store, runtime::App& app) {
    std::optional<store::StoreHandle> written_to;
    base::Json value = base::Json::object();
    {
        std::scoped_lock lock(m_mutex);
        if (store && !m_store) load_locked(*store);
        // The run's record is asked before the times because an offer just made has a fresh time:
        // in the other order, the file that shows it would lose it at its next call. An answered
        // offer holds an empty path, which no real file equals.
        if (const auto shown = m_shown.find(offer.name); shown != m_shown.end()) return shown->second == path;
        // A time in the future counts as recent too, so that a clock set back
        // does not bring the offer back at once.
        if (const auto last = m_offered.find(offer.name);
            last != m_offered.end() && now_ms - last->second < reoffer_after_ms)
            return false;
        m_shown[offer.name] = path;
        m_offered[offer.name] = now_ms;
        if (!m_store) return true;
        // The handle and the times are copied while the lock is held, so the write below runs
        // without it and sees one consistent list.
        written_to = m_store;
        for (const auto& [name, time] : m_offered) value[name] = time;
    }
    // The times are held here; the store keeps them for later runs, so the
    // document never waits for the write, and a later list replaces one
    // still to be retried.
    store::write_latest_in_background(app, *written_to, std::string(offered_setting),
                                      "noting that a language server was offered",
                                      [value = std::move(value)](const store::StoreHandle& s) {
                                          return store::set_setting(s, offered_setting, value);
                                      });
    return true;
}

void OfferedServers::note_answered(std::string_view name) {
    std::scoped_lock lock(m_mutex);
    m_shown[std::string(name)] = std::filesystem::path();
}

OfferTimes OfferedServers::offer_times() const {
    std::scoped_lock lock(m_mutex);
    return m_offered;
}

void OfferedServers::forget() {
    std::scoped_lock lock(m_mutex);
    m_shown.clear();
    m_offered.clear();
    m_store.reset();
}

std::string server_offer_text(const ServerOffer& offer) {
    return fmt::format("Install the {} language server?", offer.name);
}

std::string server_install_tip(const ServerOffer& offer) {
    return "For errors, hover and completion. Runs in the terminal: " + offer.command;
}

}  // namespace documents
