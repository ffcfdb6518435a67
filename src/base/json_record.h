#pragma once

// The one walk over a record's members that every reader of JSON records
// builds on. A record arrives as an object (members by key) or as an array
// (members by position); the walk finds the members, the caller reads each
// one and words its own messages.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/assert.h"
#include "base/json.h"

namespace base {

enum class RecordForm { Object, Array, Other };

// What a walk met.
struct RecordWalk {
    RecordForm form = RecordForm::Other;
    // Bit i: a member of key i was read.
    std::uint64_t met = 0;
    // Array form: the elements after the skipped ones, those past the keys too.
    std::size_t elements = 0;

    bool has(std::size_t key) const { return (met >> key & 1u) != 0; }
    // The first key, in declared order, of those in `required` (bit i for
    // key i) that was not met.
    std::optional<std::size_t> first_missing(std::uint64_t required) const {
        const std::uint64_t missing = required & ~met;
        if (missing == 0) return std::nullopt;
        std::size_t i = 0;
        while (!(missing >> i & 1u)) ++i;
        return i;
    }
};

struct RecordWalkOptions {
    // Array form: elements before this position are not the record's (a tag).
    std::size_t first = 0;
    // Object form: a member that is not one of the record's own (a tag).
    std::string_view skip_key;
};

namespace detail {

inline std::optional<std::size_t> key_index(std::span<const std::string_view> keys, std::string_view key) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return i;
    return std::nullopt;
}

}  // namespace detail

// Walks a record: in object form each member whose key is one of `keys`, in
// the order written (other members are skipped unexamined); in array form the
// elements by position, at most one per key. `visit(key_index, value,
// ordinal)` reads one member and may fail, which ends the walk with its
// error; `ordinal` is the member's place among all members or elements. A
// value that is neither walks as RecordForm::Other without a visit. At most
// 64 keys.
template <typename Visit>
Result<RecordWalk> walk_record(const Json& value, std::span<const std::string_view> keys, Visit&& visit,
                               const RecordWalkOptions& options = {}) {
    QM_ASSERT(keys.size() <= 64);
    RecordWalk walk;
    if (value.is_object()) {
        walk.form = RecordForm::Object;
        std::size_t ordinal = 0;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            const std::size_t at = ordinal++;
            if (!options.skip_key.empty() && key == options.skip_key) continue;
            auto index = detail::key_index(keys, key);
            if (!index) continue;
            if (Result<void> r = visit(*index, member, at); !r) return std::unexpected(std::move(r).error());
            walk.met |= std::uint64_t{1} << *index;
        }
        return walk;
    }
    if (value.is_array()) {
        walk.form = RecordForm::Array;
        const auto& elements = value.get_ref<const Json::array_t&>();
        walk.elements = elements.size() > options.first ? elements.size() - options.first : 0;
        for (std::size_t i = 0; i < keys.size() && i < walk.elements; ++i) {
            const std::size_t at = options.first + i;
            if (Result<void> r = visit(i, elements[at], at); !r) return std::unexpected(std::move(r).error());
            walk.met |= std::uint64_t{1} << i;
        }
        return walk;
    }
    return walk;
}

// The same walk over a document read with its members' places: object
// members in the order written, a repeated key visited each time with the
// value written there; `ordinal` indexes `document.members`.
template <typename Visit>
Result<RecordWalk> walk_record(const JsonDocument& document, std::span<const std::string_view> keys, Visit&& visit,
                               const RecordWalkOptions& options = {}) {
    if (!document.has_repeated_key()) return walk_record(document.value, keys, std::forward<Visit>(visit), options);
    QM_ASSERT(keys.size() <= 64);
    RecordWalk walk;
    walk.form = RecordForm::Object;
    for (std::size_t at = 0; at < document.members.size(); ++at) {
        const std::string& key = document.members[at].key;
        if (!options.skip_key.empty() && key == options.skip_key) continue;
        auto index = detail::key_index(keys, key);
        if (!index) continue;
        const Json member = QM_TRY(document.member_value(at));
        if (Result<void> r = visit(*index, member, at); !r) return std::unexpected(std::move(r).error());
        walk.met |= std::uint64_t{1} << *index;
    }
    return walk;
}

// The typed value readers under the lenient and strict record readers: the
// value as the kind, or none when it is of another. Integers are exact: a
// float never reads as one.
std::optional<std::string> string_value(const Json& value);
std::optional<bool> bool_value(const Json& value);
// Any integer from 0 up.
std::optional<std::uint64_t> u64_value(const Json& value);
// Any integer that fits.
std::optional<std::int64_t> i64_value(const Json& value);
// Any number.
std::optional<double> f64_value(const Json& value);

}  // namespace base
