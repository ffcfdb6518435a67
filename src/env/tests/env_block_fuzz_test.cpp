// The reader of `env -0` output, fed random well-formed environments (every
// variable must come back as it was) and mutated ones (nothing may crash, and
// every variable read must stand in the input as NAME=VALUE).
// QM_ENV_FUZZ_ITERATIONS and QM_ENV_FUZZ_SECONDS widen the run by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/login_env.h"
#include "test_support/mutations.h"

namespace env {
namespace {

using namespace std::string_literals;

const char* const kTokens[] = {"=", "==", "\n", "A=", "=x", "\xff", "\xc3\xa9", " "};

// Any byte but NUL, with the ones that matter to the reader made common.
std::string random_bytes(qm_test::Mutator& m, std::size_t most, bool name) {
    static const char common[] = {'=', '\n', '\xff', ' ', '_', 'A', 'z', '0', '"'};
    std::string out;
    const std::size_t n = (name ? 1 : 0) + m.below(most);
    while (out.size() < n) {
        char c = m.below(3) == 0 ? common[m.below(sizeof common)] : static_cast<char>(1 + m.below(255));
        if (name && c == '=') continue;
        out += c;
    }
    if (name && m.below(8) == 0) out.resize(std::min<std::size_t>(out.size(), 1));
    return out;
}

std::string block_of(const platform::EnvironmentMap& map, bool last_without_nul) {
    std::string block;
    for (const auto& [name, value] : map) {
        block += name;
        block += '=';
        block += value;
        block += '\0';
    }
    if (last_without_nul && !block.empty()) block.pop_back();
    return block;
}

TEST(EnvBlockFuzz, WellFormedBlocksLoseNoVariable) {
    qm_test::Mutator mutator(0xe17, kTokens, {});
    qm_test::run_mutations(
        qm_test::fuzz_budget("ENV", 20000, 2), mutator,
        [&](qm_test::Mutator& m, long) {
            platform::EnvironmentMap map;
            const std::size_t count = m.below(12);
            for (std::size_t i = 0; i < count; ++i)
                map[random_bytes(m, 12, true)] = random_bytes(m, m.below(4) == 0 ? 300 : 12, false);
            const std::string block = block_of(map, m.below(4) == 0);
            ASSERT_EQ(parse_env_block(block), map) << testing::PrintToString(block);
        },
        [&] { return HasFatalFailure(); });
}

TEST(EnvBlockFuzz, MutatedBlocksReadOnlyWhatTheyHold) {
    const std::vector<std::string> samples = {
        "HOME=/home/u\0PATH=/usr/bin:/bin\0EMPTY=\0MULTI=a\nb\0EQ==x=y\0"s,
        "A=1\0B\0=C\0D=4"s,
        "LANG=C.UTF-8\0RAW=\xff\xfe\0"s,
    };
    qm_test::Mutator mutator(0xe18, kTokens, {});
    qm_test::run_mutations(
        qm_test::fuzz_budget("ENV", 20000, 2), mutator,
        [&](qm_test::Mutator& m, long) {
            std::string block = m.mutate_text(samples[m.below(samples.size())], samples[m.below(samples.size())]);
            // The tokens cannot carry the separator, so some bytes become one.
            for (std::size_t n = m.below(3); n > 0 && !block.empty(); --n) block[m.below(block.size())] = '\0';
            for (const auto& [name, value] : parse_env_block(block)) {
                ASSERT_FALSE(name.empty());
                ASSERT_EQ(name.find('='), std::string::npos);
                ASSERT_EQ(name.find('\0'), std::string::npos);
                ASSERT_EQ(value.find('\0'), std::string::npos);
                ASSERT_NE(block.find(name + "=" + value), std::string::npos) << testing::PrintToString(block);
            }
        },
        [&] { return HasFatalFailure(); });
}

}  // namespace
}  // namespace env
