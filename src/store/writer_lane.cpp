#include "store/writer_lane.h"

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/log_targets.h"
#include "store/sqlite.h"
#include "store/unstored_writes.h"

namespace store {

bool finish_lane_writes(const StoreHandle& store, std::chrono::milliseconds limit) {
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> done = reached->get_future();
    store.writer_lane().post([reached] { reached->set_value(); });
    return done.wait_for(limit) == std::future_status::ready;
}

namespace {

// The background writes not yet taken, each by what it names. A write is
// let go on the lane's thread as the store takes it, so that a quit that has
// waited for the lane finds only those really left.
class UnstoredWrites {
public:
    struct Noted {
        std::string what;
        KeepInstead keep_instead;
    };
    std::uint64_t note(std::string what, KeepInstead keep_instead) {
        std::lock_guard lock(m_mutex);
        m_waiting.emplace(++m_last, Noted{std::move(what), std::move(keep_instead)});
        return m_last;
    }
    void forget(std::uint64_t write) {
        std::lock_guard lock(m_mutex);
        m_waiting.erase(write);
    }
    // In the order asked.
    std::vector<Noted> waiting() const {
        std::lock_guard lock(m_mutex);
        std::vector<Noted> out;
        for (const auto& [write, noted] : m_waiting) out.push_back(noted);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_last = 0;
    std::map<std::uint64_t, Noted> m_waiting;
};

struct UnstoredWritesOfApp {
    std::shared_ptr<UnstoredWrites> writes = std::make_shared<UnstoredWrites>();
};

// A background write noted as not stored until the store takes it; a write
// dropped lets go of its note by `drop`.
struct NotedWrite {
    BackgroundWrite write;
    std::shared_ptr<UnstoredWrites> writes;
    std::uint64_t token = 0;
    void drop() const { writes->forget(token); }
};

NotedWrite noted_until_stored(runtime::App& app, const std::string& what, BackgroundWrite write,
                              KeepInstead keep_instead = {}) {
    if (!app.has_global<UnstoredWritesOfApp>()) app.set_global(UnstoredWritesOfApp{});
    std::shared_ptr<UnstoredWrites> writes = app.global<UnstoredWritesOfApp>().writes;
    const std::uint64_t token = writes->note(what, std::move(keep_instead));
    BackgroundWrite taken = [writes, token, write = std::move(write)](const StoreHandle& s) -> base::Result<void> {
        base::Result<void> written = write(s);
        if (written) writes->forget(token);
        return written;
    };
    return NotedWrite{.write = std::move(taken), .writes = std::move(writes), .token = token};
}

}  // namespace

std::vector<std::string> background_writes_not_stored(const runtime::App& app) {
    const auto* of_app = app.try_global<UnstoredWritesOfApp>();
    if (!of_app) return {};
    std::set<std::string> once;
    for (const UnstoredWrites::Noted& noted : of_app->writes->waiting()) once.insert(noted.what);
    return {once.begin(), once.end()};
}

UnstoredAtQuit keep_background_writes_not_stored(const runtime::App& app) {
    const auto* of_app = app.try_global<UnstoredWritesOfApp>();
    if (!of_app) return {};
    std::set<std::string> kept, lost;
    for (const UnstoredWrites::Noted& noted : of_app->writes->waiting()) {
        if (noted.keep_instead) {
            noted.keep_instead();
            kept.insert(noted.what);
        } else {
            lost.insert(noted.what);
        }
    }
    return UnstoredAtQuit{.kept = {kept.begin(), kept.end()}, .lost = {lost.begin(), lost.end()}};
}

void write_in_background(runtime::App& app, const StoreHandle& store, std::string what, BackgroundWrite write,
                         FirstAnswer first, std::chrono::milliseconds retry) {
    NotedWrite noted = noted_until_stored(app, what, std::move(write));
    app.spawn([store, what = std::move(what), noted = std::move(noted), first = std::move(first),
               retry](runtime::App& app) mutable -> runtime::Task<void> {
           for (;;) {
               // Named first: g++ 12 destroys a lambda made inside a co_await twice.
               auto job = write_later(app, store, noted.write);
               const base::Result<void> written = co_await std::move(job);
               if (first) std::exchange(first, {})(written, app);
               if (written) co_return;
               const bool locked = written.error().is(StoreErrorKind::Busy);
               STORE_LOG_WARN(log_target::writes, "{} failed: {}{}", what, written.error().with_causes(),
                              locked ? "; trying again" : "");
               if (!locked) {
                   // Said once, and dropped.
                   noted.drop();
                   co_return;
               }
               co_await app.timer(retry);
           }
       })
        .detach();
}

namespace {

// The last write asked of each key, counted; an older one no longer tries.
struct LatestWrites {
    std::shared_ptr<std::unordered_map<std::string, std::uint64_t>> asked =
        std::make_shared<std::unordered_map<std::string, std::uint64_t>>();
};

}  // namespace

void write_latest_in_background(runtime::App& app, const StoreHandle& store, std::string key, std::string what,
                                BackgroundWrite write, std::chrono::milliseconds retry) {
    write_latest_in_background(app, store, std::move(key), std::move(what), std::move(write), KeepInstead{}, retry);
}

void write_latest_in_background(runtime::App& app, const StoreHandle& store, std::string key, std::string what,
                                BackgroundWrite write, KeepInstead keep_instead, std::chrono::milliseconds retry) {
    if (!app.has_global<LatestWrites>()) app.set_global(LatestWrites{});
    auto asked = app.global<LatestWrites>().asked;
    const std::uint64_t mine = ++(*asked)[key];
    // Only the latest of its key is kept: an older one waiting to be tried
    // again after a newer was taken would put back what it replaced.
    // A value kept for the next start stays asked after any refusal (a full
    // disk as well as a lock), so that a quit before the store takes it
    // keeps it rather than losing it.
    const bool keepable = static_cast<bool>(keep_instead);
    if (keep_instead)
        keep_instead = [asked, key, mine, keep = std::move(keep_instead)] {
            if ((*asked)[key] == mine) keep();
        };
    NotedWrite noted = noted_until_stored(app, what, std::move(write), std::move(keep_instead));
    app.spawn([store, asked, key = std::move(key), mine, what = std::move(what), noted = std::move(noted), retry,
               keepable](runtime::App& app) mutable -> runtime::Task<void> {
           // A refusal other than a lock is said once for each reason.
           std::string said;
           for (;;) {
               auto job = write_later(app, store, noted.write);
               const base::Result<void> written = co_await std::move(job);
               if (written) co_return;
               const bool locked = written.error().is(StoreErrorKind::Busy);
               const bool replaced = (*asked)[key] != mine;
               const bool tries_again = !replaced && (locked || keepable);
               const std::string why = written.error().with_causes();
               if (locked || replaced || why != said)
                   STORE_LOG_WARN(log_target::writes, "{} failed: {}{}", what, why,
                                  replaced      ? "; a later write replaces it"
                                  : tries_again ? "; trying again"
                                                : "");
               said = why;
               if (!tries_again) {
                   noted.drop();
                   co_return;
               }
               co_await app.timer(retry);
               if ((*asked)[key] != mine) {
                   noted.drop();
                   co_return;
               }
           }
       })
        .detach();
}

}  // namespace store
