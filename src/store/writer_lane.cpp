#include "store/writer_lane.h"

#include <cstdint>
#include <future>
#include <unordered_map>

#include "store/log_targets.h"
#include "store/sqlite.h"

namespace store {

bool finish_lane_writes(const StoreHandle& store, std::chrono::milliseconds limit) {
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> done = reached->get_future();
    store.writer_lane().post([reached] { reached->set_value(); });
    return done.wait_for(limit) == std::future_status::ready;
}

void write_in_background(runtime::App& app, const StoreHandle& store, std::string what, BackgroundWrite write,
                         FirstAnswer first, std::chrono::milliseconds retry) {
    app.spawn([store, what = std::move(what), write = std::move(write), first = std::move(first),
               retry](runtime::App& app) mutable -> runtime::Task<void> {
           for (;;) {
               // Named first: g++ 12 destroys a lambda made inside a co_await twice.
               auto job = write_later(app, store, write);
               const base::Result<void> written = co_await std::move(job);
               if (first) std::exchange(first, {})(written, app);
               if (written) co_return;
               const bool locked = written.error().is(StoreErrorKind::Busy);
               STORE_LOG_WARN(log_target::writes, "{} failed: {}{}", what, written.error().with_causes(),
                              locked ? "; trying again" : "");
               if (!locked) co_return;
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
    if (!app.has_global<LatestWrites>()) app.set_global(LatestWrites{});
    auto asked = app.global<LatestWrites>().asked;
    const std::uint64_t mine = ++(*asked)[key];
    app.spawn([store, asked, key = std::move(key), mine, what = std::move(what), write = std::move(write),
               retry](runtime::App& app) mutable -> runtime::Task<void> {
           for (;;) {
               auto job = write_later(app, store, write);
               const base::Result<void> written = co_await std::move(job);
               if (written) co_return;
               const bool locked = written.error().is(StoreErrorKind::Busy);
               const bool replaced = (*asked)[key] != mine;
               STORE_LOG_WARN(log_target::writes, "{} failed: {}{}", what, written.error().with_causes(),
                              replaced ? "; a later write replaces it"
                              : locked ? "; trying again"
                                       : "");
               if (!locked || replaced) co_return;
               co_await app.timer(retry);
               if ((*asked)[key] != mine) co_return;
           }
       })
        .detach();
}

}  // namespace store
