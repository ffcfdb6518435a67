#pragma once

// The engine of the bounded mutation tests: it mutates valid samples as text
// (bit flips, inserted tokens, deletions, truncations, splices, repeats) and
// as parsed JSON values (members replaced, removed, added, wrapped), from a
// fixed seed so that a failure repeats. Each test names its own tokens and
// keys, the words its reader knows, so that mutations reach past the first
// check of a reader.
//
// A run stops after a number of inputs or a number of seconds, whichever
// comes first; both are read from environment variables named by the test
// (QM_<NAME>_FUZZ_ITERATIONS, QM_<NAME>_FUZZ_SECONDS) to widen a run by hand.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/json.h"

namespace qm_test {

class Mutator {
public:
    Mutator(std::uint64_t seed, std::span<const char* const> tokens, std::span<const char* const> keys)
        : m_random(seed), m_tokens(tokens), m_keys(keys) {}

    std::size_t below(std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
    }

    const char* token() { return m_tokens.empty() ? "" : m_tokens[below(m_tokens.size())]; }
    const char* key() { return m_keys.empty() ? "k" : m_keys[below(m_keys.size())]; }

    std::string mutate_text(std::string text, const std::string& other) {
        const int steps = 1 + static_cast<int>(below(4));
        for (int i = 0; i < steps; ++i) {
            switch (below(6)) {
                case 0:  // flip a bit
                    if (!text.empty()) text[below(text.size())] ^= static_cast<char>(1u << below(8));
                    break;
                case 1:  // insert a token
                    text.insert(below(text.size() + 1), token());
                    break;
                case 2: {  // delete a range
                    if (text.empty()) break;
                    const std::size_t at = below(text.size());
                    text.erase(at, 1 + below(std::min<std::size_t>(16, text.size() - at)));
                    break;
                }
                case 3:  // truncate
                    text.resize(below(text.size() + 1));
                    break;
                case 4:  // splice with another sample
                    text = text.substr(0, below(text.size() + 1)) + other.substr(below(other.size() + 1));
                    break;
                default: {  // repeat a range
                    if (text.empty()) break;
                    const std::size_t at = below(text.size());
                    const std::size_t n = 1 + below(std::min<std::size_t>(32, text.size() - at));
                    text.insert(at, text.substr(at, n));
                    break;
                }
            }
        }
        return text;
    }

    base::Json random_value() {
        switch (below(11)) {
            case 0:
                return nullptr;
            case 1:
                return below(2) == 0;
            case 2:
                return static_cast<std::uint64_t>(below(5));
            case 3:
                return -static_cast<std::int64_t>(below(5)) - 1;
            case 4:
                return 1.5;
            case 5:
                return key();
            case 6:
                return base::Json::array();
            case 7:
                return base::Json::object();
            case 8:
                return base::Json::object({{key(), nullptr}});
            case 9:
                return below(2) == 0 ? std::uint64_t{18446744073709551615u} : std::uint64_t{4294967296u};
            default:
                return std::string(below(3) == 0 ? 70000 : 3, 'z');
        }
    }

    // Picks a node of the tree at random (the root included).
    base::Json* pick(base::Json& root) {
        base::Json* node = &root;
        while ((node->is_object() || node->is_array()) && !node->empty() && below(3) != 0) {
            auto it = node->begin();
            std::advance(it, static_cast<std::ptrdiff_t>(below(node->size())));
            node = &*it;
        }
        return node;
    }

    void mutate_value(base::Json& root) {
        const int steps = 1 + static_cast<int>(below(3));
        for (int i = 0; i < steps; ++i) {
            base::Json* node = pick(root);
            switch (below(5)) {
                case 0:
                    *node = random_value();
                    break;
                case 1:  // remove a member or element
                    if (node->is_object() && !node->empty()) {
                        auto it = node->begin();
                        std::advance(it, static_cast<std::ptrdiff_t>(below(node->size())));
                        node->erase(it.key());
                    } else if (node->is_array() && !node->empty()) {
                        node->erase(below(node->size()));
                    }
                    break;
                case 2:  // add or replace a member under a key some record knows
                    if (node->is_object()) (*node)[key()] = random_value();
                    break;
                case 3:
                    *node = base::Json::array({*node});
                    break;
                default:
                    if (node->is_array()) node->push_back(random_value());
                    break;
            }
        }
    }

private:
    std::mt19937_64 m_random;
    std::span<const char* const> m_tokens;
    std::span<const char* const> m_keys;
};

inline long env_number(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text) return fallback;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end != text && n > 0 ? n : fallback;
}

struct FuzzBudget {
    long iterations;
    std::chrono::seconds seconds;
};

// The budget from QM_<name>_FUZZ_ITERATIONS and QM_<name>_FUZZ_SECONDS.
inline FuzzBudget fuzz_budget(const std::string& name, long iterations, long seconds) {
    const std::string prefix = "QM_" + name + "_FUZZ_";
    return {env_number((prefix + "ITERATIONS").c_str(), iterations),
            std::chrono::seconds(env_number((prefix + "SECONDS").c_str(), seconds))};
}

// Calls `step(mutator, i)` until the budget is spent or `stop()` says so (a
// fatal failure); answers how many inputs ran.
template <typename Step, typename Stop>
long run_mutations(const FuzzBudget& budget, Mutator& mutator, Step step, Stop stop) {
    const auto start = std::chrono::steady_clock::now();
    long done = 0;
    for (; done < budget.iterations; ++done) {
        if ((done & 255) == 0 && std::chrono::steady_clock::now() - start > budget.seconds) break;
        step(mutator, done);
        if (stop()) break;
    }
    std::printf("%ld mutated inputs read\n", done);
    return done;
}

// The common run over texts: half the inputs are samples mutated as text,
// half are samples read as JSON, mutated as values and written again. Every
// sample must read as JSON, if need be deeper than the usual limit. `check(text)` sees each input.
template <typename Check, typename Stop>
long run_json_mutations(const FuzzBudget& budget, Mutator& mutator, const std::vector<std::string>& samples,
                        Check check, Stop stop) {
    std::vector<base::Json> values;
    for (const auto& sample : samples) {
        auto value = base::parse_json(sample, {.max_depth = 4096});
        if (!value) {
            std::fprintf(stderr, "a sample does not read as JSON: %s\n", sample.c_str());
            std::abort();
        }
        values.push_back(std::move(*value));
        check(sample);
    }
    return run_mutations(
        budget, mutator,
        [&](Mutator& m, long i) {
            const std::size_t a = m.below(samples.size());
            const std::size_t b = m.below(samples.size());
            if (i % 2 == 0) {
                check(m.mutate_text(samples[a], samples[b]));
            } else {
                base::Json value = values[a];
                m.mutate_value(value);
                check(base::to_json_text(value));
            }
        },
        stop);
}

}  // namespace qm_test
