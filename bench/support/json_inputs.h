#pragma once

// JSON texts a parser is handed as they arrive, joined by hand because their
// shape is what is measured: thousands of keys, a number a megabyte long.

#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace bench_support {

// {"key0":0,"key1":1,...}: every key new, so each is looked up among all
// before it.
inline std::string object_of_keys(std::int64_t keys) {
    std::string text = "{";
    for (std::int64_t i = 0; i < keys; ++i) text += fmt::format("{}\"key{}\":{}", i == 0 ? "" : ",", i, i);
    return text + "}";
}

// {"a":111…1}, the number `digits` long.
inline std::string object_of_one_long_number(std::size_t digits) { return "{\"a\":" + std::string(digits, '1') + "}"; }

// An agent's prompt request as one line of its protocol.
inline constexpr const char* prompt_request_line =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"session/prompt\",\"params\":{}}\n";

}  // namespace bench_support
