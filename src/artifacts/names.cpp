/*
 * Both names are spelled five bits at a time, each group picking one of the 32 letters of
 * `id_alphabet`. An id mixes clock, process id and a counter and so cannot fail; a share key needs
 * the kernel's random bytes and reports when there are none.
 */
#include "artifacts/names.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <sys/random.h>
#include <unistd.h>

#include "base/errno_text.h"
#include "platform/fd_io.h"

namespace artifacts {

std::string new_artifact_id() {
    static std::atomic<std::uint64_t> counter{0};
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    const std::uint64_t ns = nanos < 0 ? 0 : std::uint64_t(nanos);
    const std::uint64_t pid = std::uint32_t(::getpid());
    // The counter separates two calls that read the same clock value.
    const std::uint64_t n = counter.fetch_add(1);
    std::uint64_t x = ns ^ (pid << 32) ^ (n * 0x9E3779B97F4A7C15ull);
    // The id uses just the low 40 bits, so the high ones are folded down first.
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    std::string id(8, ' ');
    for (int i = 0; i < 8; ++i) id[std::size_t(i)] = id_alphabet[(x >> (5 * i)) & 31];
    return id;
}

base::Result<std::string> new_share_key() {
    unsigned char bytes[26];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = platform::retry_on_eintr([&] { return ::getrandom(bytes + got, sizeof bytes - got, 0); });
        if (n < 0) return base::fail(std::string("the system gave no random numbers: ") + base::errno_text(errno));
        got += std::size_t(n);
    }
    std::string key(26, ' ');
    // 256 is a multiple of 32, so the mask favours no letter.
    for (std::size_t i = 0; i < 26; ++i) key[i] = id_alphabet[bytes[i] & 31];
    return key;
}

}  // namespace artifacts
