/*
 * Converts usage counts and their optional cost between JSON and records.
 * UsageUpdate::from_members reads the two counts strictly and hands the cost to Cost::from_json,
 * while writing nests the result of Cost::to_json in the update's object.
 */
#include "agent/protocol/usage.h"

#include "agent/protocol/reading.h"

namespace acp {

using namespace detail;

namespace {

constexpr std::string_view kCostKeys[] = {"amount", "currency", "_meta"};
// Bits 0 and 1 are amount and currency, the members read strictly; the cases of the callback
// follow this key order.
constexpr Shape kCostShape{"struct Cost", kCostKeys, 0b011, "3 elements in sequence"};

constexpr std::string_view kUsageKeys[] = {"used", "size", "cost", "_meta"};
constexpr Shape kUsageShape{"struct UsageUpdate", kUsageKeys, 0b0011, "4 elements in sequence"};

}  // namespace

Result<Cost> Cost::from_json(const Json& value) {
    return read_struct<Cost>(kCostShape, value, [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.amount = QM_TRY(read_f64(field));
                return {};
            case 1:
                out.currency = QM_TRY(read_string(field));
                return {};
            default:
                // Strict, unlike the _meta of the update around it: a bad one here fails the whole
                // cost, which UsageUpdate then drops while keeping its counts.
                out.meta = QM_TRY(read_meta(field));
                return {};
        }
    });
}

Json Cost::to_json() const {
    Json object = Json::object();
    object["amount"] = amount;
    object["currency"] = currency;
    write_meta(object, meta);
    return object;
}

Result<UsageUpdate> UsageUpdate::from_members(const Members& members) {
    UsageUpdate out;
    auto walked = walk(kUsageShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.used = QM_TRY(read_u64(field));
                return {};
            case 1:
                out.size = QM_TRY(read_u64(field));
                return {};
            case 2:
                // A cost that does not read is no cost: the counts still matter.
                out.cost.reset();
                // The error of Cost::from_json ends here and is not passed up, so {"used": 5,
                // "size": 10, "cost": 3} gives the counts 5 and 10 with cost unset.
                if (!field.is_null()) {
                    if (auto cost = Cost::from_json(field)) out.cost = std::move(*cost);
                }
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<UsageUpdate> UsageUpdate::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

// Adds to the given object without clearing it. An unset cost is left out, not written as null.
void UsageUpdate::write_members(Json& object) const {
    object["used"] = used;
    object["size"] = size;
    if (cost) object["cost"] = cost->to_json();
    write_meta(object, meta);
}

Json UsageUpdate::to_json() const {
    Json object = Json::object();
    write_members(object);
    return object;
}

}  // namespace acp
