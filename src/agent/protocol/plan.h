#pragma once

// The agent's plan for a turn and the commands it accepts in a session.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/protocol/common.h"

namespace acp {

enum class PlanEntryPriority : std::uint8_t { High, Medium, Low };
std::string_view to_string(PlanEntryPriority priority);
[[nodiscard]] Result<PlanEntryPriority> read_plan_entry_priority(const Json& value);

// A plan entry has no failed state.
enum class PlanEntryStatus : std::uint8_t { Pending, InProgress, Completed };
std::string_view to_string(PlanEntryStatus status);
[[nodiscard]] Result<PlanEntryStatus> read_plan_entry_status(const Json& value);

struct PlanEntry {
    std::string content{};
    PlanEntryPriority priority = PlanEntryPriority::Medium;
    PlanEntryStatus status = PlanEntryStatus::Pending;
    Meta meta{};

    [[nodiscard]] static Result<PlanEntry> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const PlanEntry&, const PlanEntry&) = default;
};

// How many entries of a list an agent sends are read; a plan or a command
// list past them is one no person reads, and each entry costs memory and a row.
inline constexpr std::size_t max_plan_entries = 200;
inline constexpr std::size_t max_available_commands = 500;

// "entries" must be present; its elements that do not read are left out, and
// a value that is not an array gives no entries.
struct Plan {
    std::vector<PlanEntry> entries{};
    Meta meta{};
    // The entries past the limit, not read; never written.
    std::size_t entries_left_out = 0;

    [[nodiscard]] static Result<Plan> from_json(const Json& value);
    [[nodiscard]] static Result<Plan> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const Plan&, const Plan&) = default;
};

struct UnstructuredCommandInput {
    std::string hint{};
    Meta meta{};
    friend bool operator==(const UnstructuredCommandInput&, const UnstructuredCommandInput&) = default;
};

// The input a command takes, told apart by shape alone; a value of no known
// shape gives "data did not match any variant of untagged enum
// AvailableCommandInput".
struct AvailableCommandInput {
    std::variant<UnstructuredCommandInput> form{};

    [[nodiscard]] static Result<AvailableCommandInput> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const AvailableCommandInput&, const AvailableCommandInput&) = default;
};

struct AvailableCommand {
    std::string name{};
    std::string description{};
    std::optional<AvailableCommandInput> input{};
    Meta meta{};

    [[nodiscard]] static Result<AvailableCommand> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const AvailableCommand&, const AvailableCommand&) = default;
};

// "availableCommands" must be present; commands that do not read are left
// out, and a value that is not an array gives no commands.
struct AvailableCommandsUpdate {
    std::vector<AvailableCommand> available_commands{};
    Meta meta{};
    // The commands past the limit, not read; never written.
    std::size_t commands_left_out = 0;

    [[nodiscard]] static Result<AvailableCommandsUpdate> from_json(const Json& value);
    [[nodiscard]] static Result<AvailableCommandsUpdate> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const AvailableCommandsUpdate&, const AvailableCommandsUpdate&) = default;
};

}  // namespace acp
