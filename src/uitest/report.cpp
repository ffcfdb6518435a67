/*
 * Carries the report of a test run to JSON and back, and keeps it as report.json in the run's
 * folder. Writing builds the whole object from the report down to its steps, hints and visuals,
 * then replaces the file in one call. Reading goes the other way through read_object and
 * walk_shape, which hand each member to a callback by its position in a key list. Those lists, the
 * switches and the keys spelled out in the writers must therefore change together. One bad member
 * fails the whole report, and read_report then gives none.
 */
#include "uitest/report.h"

#include <charconv>

#include "platform/replace_file.h"
#include "uitest/record_values.h"
#include "uitest/test_files.h"

namespace uitest {

using base::RecordMembers;
using base::RecordShape;
using base::Result;
using namespace detail;

namespace {

// Indexed by StepOutcome for writing and cast back to it on reading, so the order here must be
// that of the enum.
constexpr std::string_view kOutcomes[] = {"passed", "failed", "skipped"};
// read_hint takes position 0 as the start-app hint and anything else as the secret one; hint_json
// writes the same two words itself.
constexpr std::string_view kHintNames[] = {"start_app", "secret"};
constexpr std::string_view kVariantNames[] = {"screen", "device"};
constexpr std::string_view kAddress[] = {"address"};
constexpr std::string_view kName[] = {"name"};
// The position of a key in this list and the ones below is the case number in its reader's switch.
// Moving a key without its case would put values into the wrong fields.
constexpr std::string_view kScreenKeys[] = {"name", "width", "height", "mobile"};
constexpr std::string_view kDeviceKeys[] = {"serial", "name"};
constexpr std::string_view kVisualKeys[] = {"changed", "pixels", "diff", "accepted", "areas", "ignorable", "resized"};
constexpr std::string_view kStepKeys[] = {"step", "outcome", "error", "hint", "millis", "screenshot", "visual"};
constexpr std::string_view kReportKeys[] = {"test", "started_at", "device", "variant", "picture", "steps"};

// A tagged choice as one object: the tag first, or anywhere on reading.
Result<std::pair<std::size_t, RecordMembers>> split_kind(const Json& value, std::span<const std::string_view> names,
                                                         std::string_view type) {
    // The object is checked before the lookup of "kind", so a string or a number is reported as a
    // wrong type and not as a missing tag.
    if (!value.is_object()) return base::invalid_type(value, type);
    auto it = value.find("kind");
    if (it == value.end()) return base::missing_field("kind");
    const std::size_t kind = QM_TRY(read_tag(*it, names));
    // Holds a pointer to `value`, not a copy, so `value` must outlive the walk over the members.
    return std::pair{kind, RecordMembers{&value, "kind", 0}};
}

Result<std::optional<Hint>> read_hint(const Json& value) {
    if (value.is_null()) return std::optional<Hint>();
    const auto [kind, members] = QM_TRY(split_kind(value, kHintNames, "internally tagged enum Hint"));
    // Both kinds have a single string member, so one walk fills `text` whatever the key is called,
    // and the kind afterwards picks the type it goes into.
    std::string text;
    QM_TRY(base::walk_shape(RecordShape{"struct variant", kind == 0 ? std::span(kAddress) : std::span(kName), 1, ""},
                            members, [&](std::size_t, const Json& v) -> Result<void> {
                                text = QM_TRY(read_string(v));
                                return {};
                            }));
    if (kind == 0) return std::optional<Hint>(hints::StartApp{std::move(text)});
    return std::optional<Hint>(hints::Secret{std::move(text)});
}

Result<std::optional<Variant>> read_variant(const Json& value) {
    if (value.is_null()) return std::optional<Variant>();
    const auto [kind, members] = QM_TRY(split_kind(value, kVariantNames, "internally tagged enum Variant"));
    if (kind == 0) {
        variants::Screen out;
        // The mask counts from the lowest bit, one bit for each key in list order; here all four
        // are set.
        QM_TRY(base::walk_shape(RecordShape{"struct variant Variant::Screen", kScreenKeys, 0b1111, ""}, members,
                                [&](std::size_t index, const Json& v) -> Result<void> {
                                    switch (index) {
                                        case 0:
                                            out.name = QM_TRY(read_string(v));
                                            break;
                                        case 1:
                                            out.width = QM_TRY(read_u32(v));
                                            break;
                                        case 2:
                                            out.height = QM_TRY(read_u32(v));
                                            break;
                                        // The last key has no case of its own. A key added to the
                                        // list needs one, or its value would be read as this
                                        // boolean.
                                        default:
                                            out.mobile = QM_TRY(read_bool(v));
                                    }
                                    return {};
                                }));
        return std::optional<Variant>(std::move(out));
    }
    variants::Device out;
    // Both members are strings, so the position alone chooses the target: 0 is the serial, 1 the
    // name.
    QM_TRY(base::walk_shape(RecordShape{"struct variant Variant::Device", kDeviceKeys, 0b11, ""}, members,
                            [&](std::size_t index, const Json& v) -> Result<void> {
                                (index == 0 ? out.serial : out.name) = QM_TRY(read_string(v));
                                return {};
                            }));
    return std::optional<Variant>(std::move(out));
}

Result<std::optional<Visual>> read_visual(const Json& value) {
    if (value.is_null()) return std::optional<Visual>();
    // 0b1 sets only the bit of "changed", the first key.
    auto read = read_object<Visual>(RecordShape{"struct Visual", kVisualKeys, 0b1, ""}, value,
                                    [](Visual& out, std::size_t index, const Json& v) -> Result<void> {
                                        switch (index) {
                                            case 0:
                                                // Read as a double and narrowed to the 32-bit float
                                                // that the field holds; float_json is the way back.
                                                out.changed = static_cast<float>(QM_TRY(read_f64(v)));
                                                break;
                                            case 1:
                                                out.pixels = QM_TRY(read_u32(v));
                                                break;
                                            case 2:
                                                out.diff = QM_TRY(read_optional_string(v));
                                                break;
                                            case 3:
                                                out.accepted = QM_TRY(read_optional_string(v));
                                                break;
                                            case 4:
                                                out.areas = QM_TRY(read_areas(v));
                                                break;
                                            case 5:
                                                out.ignorable = QM_TRY(read_areas(v));
                                                break;
                                            default:
                                                out.resized = QM_TRY(read_bool(v));
                                        }
                                        return {};
                                    });
    // The error is passed on as it came. On success the value is wrapped in an optional, since
    // null has already returned as none.
    if (!read) return std::unexpected(std::move(read).error());
    return std::optional<Visual>(std::move(*read));
}

Result<StepResult> read_step_result(const Json& value) {
    // 0b10011 has bits 0, 1 and 4 set, the places of "step", "outcome" and "millis" in kStepKeys.
    // A key put in front of one of them shifts its bit as well as its case.
    return read_object<StepResult>(RecordShape{"struct StepResult", kStepKeys, 0b10011, ""}, value,
                                   [](StepResult& out, std::size_t index, const Json& v) -> Result<void> {
                                       switch (index) {
                                           case 0:
                                               out.step = QM_TRY(read_step(v));
                                               break;
                                           case 1:
                                               // read_tag gives a position within kOutcomes or
                                               // fails, so the cast never sees a number outside the
                                               // list.
                                               out.outcome = static_cast<StepOutcome>(QM_TRY(read_tag(v, kOutcomes)));
                                               break;
                                           case 2:
                                               out.error = QM_TRY(read_optional_string(v));
                                               break;
                                           case 3:
                                               out.hint = QM_TRY(read_hint(v));
                                               break;
                                           case 4:
                                               out.millis = QM_TRY(read_u64(v));
                                               break;
                                           case 5:
                                               out.screenshot = QM_TRY(read_optional_string(v));
                                               break;
                                           default:
                                               // A null visual is accepted and leaves the step
                                               // without one, which is how report_json writes a
                                               // step that has none.
                                               out.visual = QM_TRY(read_visual(v));
                                       }
                                       return {};
                                   });
}

// The shortest text that reads back as the same 32-bit float, as a JSON number.
Json float_json(float value) {
    char buffer[32];
    // Without a precision, to_chars writes the fewest digits that still identify the float, and
    // the buffer has ample room for them.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return Json(static_cast<double>(value));
    double wide = 0;
    // Parsing the short text as a double keeps the file short: 0.1f becomes "0.1" and then 0.1,
    // whereas widening it directly would be written as 0.10000000149011612.
    std::from_chars(buffer, end, wide);
    return Json(wide);
}

Json hint_json(const Hint& hint) {
    Json out = Json::object();
    if (const auto* start = std::get_if<hints::StartApp>(&hint)) {
        out["kind"] = "start_app";
        out["address"] = start->address;
    } else {
        // Whatever is not a start-app hint is taken as a secret. A third kind of hint would make
        // std::get throw here, so it needs its own branch, a word in kHintNames and a case in
        // read_hint.
        out["kind"] = "secret";
        out["name"] = std::get<hints::Secret>(hint).name;
    }
    return out;
}

// The word under "kind" must be one of kVariantNames, and the other keys those of the matching
// list, or read_variant can't read the object back.
Json variant_json(const Variant& variant) {
    Json out = Json::object();
    if (const auto* screen = std::get_if<variants::Screen>(&variant)) {
        out["kind"] = "screen";
        out["name"] = screen->name;
        out["width"] = screen->width;
        out["height"] = screen->height;
        out["mobile"] = screen->mobile;
    } else {
        const auto& device = std::get<variants::Device>(variant);
        out["kind"] = "device";
        out["serial"] = device.serial;
        out["name"] = device.name;
    }
    return out;
}

Json visual_json(const Visual& visual) {
    Json out = Json::object();
    // Goes through float_json because the JSON number is a double and would otherwise show the
    // float's rounding digits.
    out["changed"] = float_json(visual.changed);
    out["pixels"] = visual.pixels;
    out["diff"] = optional_json(visual.diff);
    out["accepted"] = optional_json(visual.accepted);
    // Empty lists are written as [] and an unchanged size as false, so these keys are present in
    // each visual.
    out["areas"] = areas_json(visual.areas);
    out["ignorable"] = areas_json(visual.ignorable);
    out["resized"] = visual.resized;
    return out;
}

}  // namespace

// Indexes the list without a range check, so the outcome must be one of the three named there.
std::string_view step_outcome_word(StepOutcome outcome) { return kOutcomes[static_cast<std::size_t>(outcome)]; }

Json report_json(const Report& report) {
    Json out = Json::object();
    out["test"] = report.test;
    out["started_at"] = report.started_at;
    // Absent values are written as null and not left out; the optional readers turn null back into
    // none.
    out["device"] = optional_json(report.device);
    out["variant"] = report.variant ? variant_json(*report.variant) : Json(nullptr);
    // Written as two numbers in an array, the form read_size takes; a third number would make it
    // fail.
    out["picture"] = report.picture ? Json::array({(*report.picture)[0], (*report.picture)[1]}) : Json(nullptr);
    Json steps = Json::array();
    // The array keeps the order of report.steps, and reading appends in the same order, so
    // positions survive the round trip.
    for (const StepResult& result : report.steps) {
        Json step = Json::object();
        step["step"] = step_json(result.step);
        step["outcome"] = step_outcome_word(result.outcome);
        step["error"] = optional_json(result.error);
        step["hint"] = result.hint ? hint_json(*result.hint) : Json(nullptr);
        step["millis"] = result.millis;
        step["screenshot"] = optional_json(result.screenshot);
        step["visual"] = result.visual ? visual_json(*result.visual) : Json(nullptr);
        steps.push_back(std::move(step));
    }
    out["steps"] = std::move(steps);
    return out;
}

std::string report_text(const Report& report) { return base::to_json_text_pretty(report_json(report)); }

Result<Report> read_report_json(const Json& value) {
    // 0b100011 sets bits 0, 1 and 5: "test", "started_at" and "steps".
    return read_object<Report>(RecordShape{"struct Report", kReportKeys, 0b100011, ""}, value,
                               [](Report& out, std::size_t index, const Json& v) -> Result<void> {
                                   switch (index) {
                                       case 0:
                                           out.test = QM_TRY(read_string(v));
                                           break;
                                       case 1:
                                           out.started_at = QM_TRY(read_i64(v));
                                           break;
                                       case 2:
                                           out.device = QM_TRY(read_optional_string(v));
                                           break;
                                       case 3:
                                           out.variant = QM_TRY(read_variant(v));
                                           break;
                                       case 4:
                                           out.picture = QM_TRY(read_size(v));
                                           break;
                                       default:
                                           // Steps are read one after another and the first bad
                                           // one fails the list, and with it the report.
                                           out.steps = QM_TRY(read_list<StepResult>(v, read_step_result));
                                   }
                                   return {};
                               });
}

Result<Report> parse_report(std::string_view text) {
    // Text that isn't valid and JSON of the wrong shape both come back as this function's error.
    // The parsed value may go away on return, since the readers copy strings and numbers into the
    // report.
    const Json value = QM_TRY(parse_record_text(text));
    return read_report_json(value);
}

// A file that can't be read and one that can't be parsed give the same empty result, and the
// reason is dropped. Callers that need it can use parse_report on the text.
std::optional<Report> read_report(const std::filesystem::path& run_folder) {
    auto text = read_text_file(run_folder / "report.json");
    if (!text) return std::nullopt;
    auto report = parse_report(*text);
    if (!report) return std::nullopt;
    return std::move(*report);
}

Result<void> write_report(const std::filesystem::path& run_folder, const Report& report) {
    // The file name must stay the one read_report looks for. The text is complete before the file
    // is touched, and a failure to write is handed to the caller.
    return platform::replace_file(platform::Unconfined{run_folder / "report.json"}, report_text(report));
}

}  // namespace uitest
