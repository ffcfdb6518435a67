/*
 * Reads and writes two updates an agent sends: its plan and its list of available commands. Both
 * follow the same path: from_json wraps the value as members, from_members walks them against a
 * shape, and a lenient list reader builds the elements through their own strict from_json. A
 * faulty list therefore does not fail the update, though a faulty field does fail the element that
 * holds it. Writing mirrors this, with write_members filling an object that the caller supplies.
 */
#include "agent/protocol/plan.h"

#include "agent/protocol/reading.h"

namespace acp {

using namespace detail;

namespace {

// The position of a name is the numeric value of its enumerator, in both directions, so these two
// tables must keep the order in which the enums are declared.
constexpr std::string_view kPriorityNames[] = {"high", "medium", "low"};
constexpr std::string_view kStatusNames[] = {"pending", "in_progress", "completed"};

constexpr std::string_view kEntryKeys[] = {"content", "priority", "status", "_meta"};
// Key positions are the case numbers in the reader's switch, and the count in the message is the
// number of keys. A new key therefore means changing the table, the mask, the message and the
// switch together.
constexpr Shape kEntryShape{"struct PlanEntry", kEntryKeys, 0b0111, "4 elements in sequence"};

constexpr std::string_view kPlanKeys[] = {"entries", "_meta"};
constexpr Shape kPlanShape{"struct Plan", kPlanKeys, 0b01, "2 elements in sequence"};

constexpr std::string_view kInputKeys[] = {"hint", "_meta"};
constexpr Shape kInputShape{"struct UnstructuredCommandInput", kInputKeys, 0b01, "2 elements in sequence"};

constexpr std::string_view kCommandKeys[] = {"name", "description", "input", "_meta"};
// The mask 0b0011 covers name and description alone; input, at bit 2, is left out along with
// `_meta`, which fits its being optional in the struct.
constexpr Shape kCommandShape{"struct AvailableCommand", kCommandKeys, 0b0011, "4 elements in sequence"};

constexpr std::string_view kCommandsKeys[] = {"availableCommands", "_meta"};
constexpr Shape kCommandsShape{"struct AvailableCommandsUpdate", kCommandsKeys, 0b01, "2 elements in sequence"};

}  // namespace

std::string_view to_string(PlanEntryPriority priority) { return kPriorityNames[static_cast<std::size_t>(priority)]; }
std::string_view to_string(PlanEntryStatus status) { return kStatusNames[static_cast<std::size_t>(status)]; }

Result<PlanEntryPriority> read_plan_entry_priority(const Json& value) {
    auto index = read_unit_enum(value, kPriorityNames, UnitForm::NullOrEmptyObject);
    if (!index) return std::unexpected(std::move(index).error());
    // The cast relies on the index being a position in the name table: "medium" is found at 1 and
    // becomes the enumerator with value 1.
    return static_cast<PlanEntryPriority>(*index);
}

Result<PlanEntryStatus> read_plan_entry_status(const Json& value) {
    auto index = read_unit_enum(value, kStatusNames, UnitForm::NullOrEmptyObject);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<PlanEntryStatus>(*index);
}

Result<PlanEntry> PlanEntry::from_json(const Json& value) {
    return read_struct<PlanEntry>(kEntryShape, value,
                                  [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                      switch (index) {
                                          case 0:
                                              out.content = QM_TRY(read_bounded_string(field, max_line_text));
                                              return {};
                                          case 1:
                                              out.priority = QM_TRY(read_plan_entry_priority(field));
                                              return {};
                                          case 2:
                                              out.status = QM_TRY(read_plan_entry_status(field));
                                              return {};
                                          default:
                                              // Strict, unlike the plan's own `_meta`: an error
                                              // here fails this entry.
                                              out.meta = QM_TRY(read_meta(field));
                                              return {};
                                      }
                                  });
}

Json PlanEntry::to_json() const {
    Json object = Json::object();
    object["content"] = content;
    object["priority"] = to_string(priority);
    object["status"] = to_string(status);
    write_meta(object, meta);
    return object;
}

// Takes members that are already unpacked and does not call guarded itself; from_json supplies
// that for a plain JSON value.
Result<Plan> Plan::from_members(const Members& members) {
    Plan out;
    auto walked = walk(kPlanShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        if (index == 0) {
            // value_or turns a missing list result into an empty vector, so this branch returns no
            // error whatever "entries" holds. The address of entries_left_out is passed so that
            // the list reader can report into the same Plan.
            out.entries = lenient_list<PlanEntry>(
                              field, max_plan_entries, [](const Json& e) { return PlanEntry::from_json(e); },
                              &out.entries_left_out)
                              .value_or(std::vector<PlanEntry>{});
        } else {
            out.meta = lenient_meta(field);
        }
        return {};
    });
    // Neither branch of the callback returns an error, so a failure here comes from the walk
    // itself, not from the contents of an entry or of `_meta`.
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<Plan> Plan::from_json(const Json& value) {
    // Members::of is called inside the lambda so that unpacking the value is covered by guarded
    // too.
    return guarded([&] { return from_members(Members::of(value)); });
}

// Adds to the caller's object instead of creating one, so the plan's keys can sit beside others in
// it. entries_left_out is not written, so a plan read back from this output does not carry that
// figure.
void Plan::write_members(Json& object) const {
    Json array = Json::array();
    for (const auto& entry : entries) array.push_back(entry.to_json());
    object["entries"] = std::move(array);
    write_meta(object, meta);
}

Json Plan::to_json() const {
    Json object = Json::object();
    write_members(object);
    return object;
}

Result<AvailableCommandInput> AvailableCommandInput::from_json(const Json& value) {
    return guarded([&]() -> Result<AvailableCommandInput> {
        UnstructuredCommandInput input;
        auto walked = walk(kInputShape, Members::of(value), [&](std::size_t index, const Json& field) -> Result<void> {
            if (index == 0) {
                input.hint = QM_TRY(read_bounded_string(field, max_line_text));
            } else {
                input.meta = QM_TRY(read_meta(field));
            }
            return {};
        });
        // The specific error from the hint or `_meta` is dropped and replaced by one message for
        // the whole type, as for an untagged enum. A hint that is a number and a hint that is
        // missing thus read the same to the caller.
        if (!walked) return no_variant_matched("AvailableCommandInput");
        return AvailableCommandInput{std::move(input)};
    });
}

Json AvailableCommandInput::to_json() const {
    // Relies on `form` holding UnstructuredCommandInput, the one form from_json builds. Another
    // alternative would need its own branch here, since std::get throws on a mismatch.
    const auto& input = std::get<UnstructuredCommandInput>(form);
    Json object = Json::object();
    object["hint"] = input.hint;
    write_meta(object, input.meta);
    return object;
}

Result<AvailableCommand> AvailableCommand::from_json(const Json& value) {
    return read_struct<AvailableCommand>(
        kCommandShape, value, [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
            switch (index) {
                case 0:
                    out.name = QM_TRY(read_bounded_string(field, max_line_text));
                    return {};
                case 1:
                    out.description = QM_TRY(read_bounded_string(field, max_line_text));
                    return {};
                case 2:
                    // An explicit null counts as no input and is accepted. Any other value must
                    // read as an input, or the whole command fails.
                    if (field.is_null()) {
                        out.input.reset();
                    } else {
                        out.input = QM_TRY(AvailableCommandInput::from_json(field));
                    }
                    return {};
                default:
                    out.meta = QM_TRY(read_meta(field));
                    return {};
            }
        });
}

Json AvailableCommand::to_json() const {
    Json object = Json::object();
    object["name"] = name;
    object["description"] = description;
    // Leaves the key out when there is no input, so a command read with "input": null is written
    // back without "input".
    if (input) object["input"] = input->to_json();
    write_meta(object, meta);
    return object;
}

// Works as Plan::from_members does: faults inside the list or `_meta` are absorbed, and an error
// returned here comes from the walk.
Result<AvailableCommandsUpdate> AvailableCommandsUpdate::from_members(const Members& members) {
    AvailableCommandsUpdate out;
    auto walked = walk(kCommandsShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        if (index == 0) {
            // A list that gives no result becomes an empty one, so the caller cannot tell it from
            // an agent that offers no commands by looking at this vector alone.
            out.available_commands =
                lenient_list<AvailableCommand>(
                    field, max_available_commands, [](const Json& e) { return AvailableCommand::from_json(e); },
                    &out.commands_left_out)
                    .value_or(std::vector<AvailableCommand>{});
        } else {
            out.meta = lenient_meta(field);
        }
        return {};
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<AvailableCommandsUpdate> AvailableCommandsUpdate::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

// Writes "availableCommands" even when there are no commands, because the shape's mask covers that
// key when the object is read again. commands_left_out stays behind.
void AvailableCommandsUpdate::write_members(Json& object) const {
    Json array = Json::array();
    for (const auto& command : available_commands) array.push_back(command.to_json());
    object["availableCommands"] = std::move(array);
    write_meta(object, meta);
}

Json AvailableCommandsUpdate::to_json() const {
    Json object = Json::object();
    write_members(object);
    return object;
}

}  // namespace acp
