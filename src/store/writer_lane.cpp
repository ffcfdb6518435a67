#include "store/writer_lane.h"

#include <future>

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

}  // namespace store
