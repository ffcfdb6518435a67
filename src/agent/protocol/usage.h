#pragma once

// A session's usage against its context size, and what it has cost.

#include <cstdint>
#include <optional>
#include <string>

#include "agent/protocol/common.h"

namespace acp {

struct Cost {
    double amount = 0;
    std::string currency{};  // as sent, not checked
    Meta meta{};

    [[nodiscard]] static Result<Cost> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const Cost&, const Cost&) = default;
};

// "used" and "size" are strict unsigned counts (1.0 and -1 fail); a "cost"
// that does not read counts as no cost.
struct UsageUpdate {
    std::uint64_t used = 0;
    std::uint64_t size = 0;
    std::optional<Cost> cost{};
    Meta meta{};

    [[nodiscard]] static Result<UsageUpdate> from_json(const Json& value);
    [[nodiscard]] static Result<UsageUpdate> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const UsageUpdate&, const UsageUpdate&) = default;
};

}  // namespace acp
