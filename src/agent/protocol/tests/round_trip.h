#pragma once

// Table-driven checks shared by the record tests: JSON text in, record, JSON
// text out compared byte for byte; and JSON text in, failure with its message.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "base/json.h"

namespace acp::testing {

struct RoundTrip {
    const char* name;
    std::string in;
    // The text written back; empty when it is the input itself.
    std::string out = {};
};

struct Failure {
    const char* name;
    std::string in;
    std::string message;
};

inline base::Json parsed(const std::string& text) {
    auto json = base::parse_json(text);
    EXPECT_TRUE(json) << text << ": " << (json ? "" : json.error().message());
    return json ? std::move(*json) : base::Json();
}

// Reads every case with `read` (JSON → Result<Record>) and writes the record
// back with `write` (Record → JSON).
template <typename Read, typename Write>
void expect_round_trips(std::span<const RoundTrip> cases, Read&& read, Write&& write) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = read(parsed(c.in));
        ASSERT_TRUE(record) << c.in << "\n  " << record.error().message();
        EXPECT_EQ(base::to_json_text(write(*record)), c.out.empty() ? c.in : c.out);
        // What was written reads back as the same record.
        auto again = read(parsed(base::to_json_text(write(*record))));
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_TRUE(*again == *record);
    }
}

template <typename Record>
void expect_round_trips(std::span<const RoundTrip> cases) {
    expect_round_trips(
        cases, [](const base::Json& json) { return Record::from_json(json); },
        [](const Record& record) { return record.to_json(); });
}

template <typename Read>
void expect_failures(std::span<const Failure> cases, Read&& read) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = read(parsed(c.in));
        ASSERT_FALSE(record) << c.in;
        EXPECT_EQ(record.error().message(), c.message) << c.in;
    }
}

template <typename Record>
void expect_failures(std::span<const Failure> cases) {
    expect_failures(cases, [](const base::Json& json) { return Record::from_json(json); });
}

}  // namespace acp::testing
