// The adapter as the program runs it, for tests that drive it over its
// standard streams. QM_AGY_TEST_START_WAIT_MS shortens the wait for agy's
// first event, QM_AGY_TEST_SILENT_WAIT_MS the wait for its first sign.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "agy/adapter.h"
#include "base/log.h"

int main() {
    (void)base::log::init({});
    agy::AdapterTimings timings;
    if (const char* wait = std::getenv("QM_AGY_TEST_START_WAIT_MS"))
        timings.start_wait = std::chrono::milliseconds(std::stoll(wait));
    if (const char* wait = std::getenv("QM_AGY_TEST_SILENT_WAIT_MS"))
        timings.silent_start_wait = std::chrono::milliseconds(std::stoll(wait));
    auto served = agy::run_agy_adapter(timings);
    if (!served) {
        std::string line = fmt::format("quillmarch agy-acp: {}\n", served.error().with_causes());
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    agy::leave_adapter_process(served ? 0 : 1);
}
