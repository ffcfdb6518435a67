/*
 * Turns the outcome of a suite run into JSON and back, keeps it on disk under a folder for each
 * project and suite key, and words it as a short summary. Writing goes from the result through its
 * JSON object to text, which replaces result.json; reading takes the reverse path, and the key
 * tables with the switches in the readers tie the two together. The path comes from the project id
 * and the key alone, so a reader must pass the same pair as the writer. The functions share no
 * mutable state in memory, only that file.
 */
#include "uitest/suite_result.h"

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/utf8.h"
#include "platform/make_folders.h"
#include "platform/replace_file.h"
#include "store/paths.h"
#include "uitest/record_values.h"
#include "uitest/test_files.h"

namespace uitest {

using base::RecordMembers;
using base::RecordShape;
using base::Result;
using namespace detail;

namespace {

// Indexed by the numeric value of CaseOutcome, both when writing and when reading, so the order
// here must follow the enum.
constexpr std::string_view kOutcomes[] = {"passed", "failed", "skipped"};
// The position of a key is the case number in read_case's switch; reordering this list means
// reordering that switch and its bit mask.
constexpr std::string_view kCaseKeys[] = {"group", "name", "outcome", "millis", "message", "file", "line"};
// Tied by position to the switch and the mask in read_suite_result_json, as kCaseKeys is to
// read_case.
constexpr std::string_view kResultKeys[] = {"started_at", "millis", "exit", "stopped", "cases", "output", "partial"};

// A null is a valid value and gives an empty optional, not an error. Numbers are read as 64 bits
// first, so that 3000000000 is refused instead of wrapping to a negative exit code.
Result<std::optional<std::int32_t>> read_exit(const Json& value) {
    if (value.is_null()) return std::optional<std::int32_t>();
    const std::int64_t n = QM_TRY(read_i64(value));
    if (n < INT32_MIN || n > INT32_MAX) return base::invalid_value(fmt::format("integer `{}`", n), "i32");
    return std::optional<std::int32_t>(static_cast<std::int32_t>(n));
}

}  // namespace

// Does no range check: the outcome has to be one of the three that kOutcomes lists.
std::string_view case_outcome_word(CaseOutcome outcome) { return kOutcomes[static_cast<std::size_t>(outcome)]; }

// Writes all seven keys even when an optional is empty, which is why read_case accepts null for
// the last four.
Json case_json(const Case& c) {
    Json out = Json::object();
    out["group"] = c.group;
    out["name"] = c.name;
    out["outcome"] = case_outcome_word(c.outcome);
    out["millis"] = optional_json(c.millis);
    out["message"] = optional_json(c.message);
    out["file"] = optional_json(c.file);
    out["line"] = optional_json(c.line);
    return out;
}

// The mask's bits follow kCaseKeys from the lowest, so 0b0000111 marks group, name and outcome,
// the members that are not optional. A value that does not read ends the callback with its error
// through QM_TRY.
Result<Case> read_case(const Json& value) {
    return read_object<Case>(RecordShape{"struct Case", kCaseKeys, 0b0000111, ""}, value,
                             [](Case& out, std::size_t index, const Json& v) -> Result<void> {
                                 switch (index) {
                                     case 0:
                                         out.group = QM_TRY(read_string(v));
                                         break;
                                     case 1:
                                         out.name = QM_TRY(read_string(v));
                                         break;
                                     case 2:
                                         // The inverse of case_outcome_word: the word's position
                                         // in kOutcomes becomes the enum value.
                                         out.outcome = static_cast<CaseOutcome>(QM_TRY(read_tag(v, kOutcomes)));
                                         break;
                                     case 3:
                                         out.millis = v.is_null() ? std::nullopt : std::optional(QM_TRY(read_u64(v)));
                                         break;
                                     case 4:
                                         out.message = QM_TRY(read_optional_string(v));
                                         break;
                                     case 5:
                                         out.file = QM_TRY(read_optional_string(v));
                                         break;
                                     default:
                                         out.line = v.is_null() ? std::nullopt : std::optional(QM_TRY(read_u32(v)));
                                 }
                                 return {};
                             });
}

Json suite_result_json(const SuiteResult& result) {
    Json out = Json::object();
    out["started_at"] = result.started_at;
    out["millis"] = result.millis;
    out["exit"] = optional_json(result.exit);
    out["stopped"] = result.stopped;
    Json cases = Json::array();
    for (const Case& c : result.cases) cases.push_back(case_json(c));
    out["cases"] = std::move(cases);
    out["output"] = result.output;
    out["partial"] = result.partial;
    return out;
}

std::string suite_result_text(const SuiteResult& result) { return base::to_json_text(suite_result_json(result)); }

// Here 0b0110011 marks positions 0, 1, 4 and 5: started_at, millis, cases and output. The exit
// code, stopped and partial are left unmarked.
Result<SuiteResult> read_suite_result_json(const Json& value) {
    return read_object<SuiteResult>(RecordShape{"struct SuiteResult", kResultKeys, 0b0110011, ""}, value,
                                    [](SuiteResult& out, std::size_t index, const Json& v) -> Result<void> {
                                        switch (index) {
                                            case 0:
                                                out.started_at = QM_TRY(read_i64(v));
                                                break;
                                            case 1:
                                                out.millis = QM_TRY(read_u64(v));
                                                break;
                                            case 2:
                                                out.exit = QM_TRY(read_exit(v));
                                                break;
                                            case 3:
                                                out.stopped = QM_TRY(read_bool(v));
                                                break;
                                            case 4:
                                                out.cases = QM_TRY(read_list<Case>(v, read_case));
                                                break;
                                            case 5:
                                                out.output = QM_TRY(read_string(v));
                                                break;
                                            default:
                                                out.partial = QM_TRY(read_bool(v));
                                        }
                                        return {};
                                    });
}

Result<SuiteResult> parse_suite_result(std::string_view text) {
    const Json value = QM_TRY(parse_record_text(text));
    return read_suite_result_json(value);
}

// Makes a folder name from at most 40 characters of the key, counted as characters and not bytes,
// with a dash for each one that is not a letter or digit. The hash is taken over the whole key, so
// keys that look alike after this still differ: "a/b" and "a b" both start "a-b-" but end in their
// own hashes. Changing this rule makes results already stored unreachable.
std::string suite_key(std::string_view key) {
    std::string name;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < key.size() && characters < 40; ++characters) {
        const base::Utf8Char c = base::decode_utf8(key, at);
        // The second test turns bytes that are not a proper UTF-8 sequence into a dash, so they
        // are not copied into the name.
        if (detail::is_letter_or_digit(c.code_point) && base::utf8_sequence_length(key, at) != 0) {
            name.append(key, at, c.length);
        } else {
            name += '-';
        }
        at += c.length;
    }
    return name + "-" + fnv1a_hex(key);
}

std::filesystem::path suite_result_dir(std::int64_t project_id, std::string_view key) {
    return store::data_dir() / "test-runs" / std::to_string(project_id) / "_suites" / suite_key(key);
}

// A file that cannot be read and one that does not parse both give nullopt, so a caller cannot
// tell a damaged result from none.
std::optional<SuiteResult> read_suite_result(std::int64_t project_id, std::string_view key) {
    auto text = read_text_file(suite_result_dir(project_id, key) / "result.json");
    if (!text) return std::nullopt;
    auto result = parse_suite_result(*text);
    if (!result) return std::nullopt;
    return std::move(*result);
}

Result<void> write_suite_result(std::int64_t project_id, std::string_view key, const SuiteResult& result) {
    const std::filesystem::path folder = suite_result_dir(project_id, key);
    // The folder has to exist before the file can be put in it; on failure the error is returned
    // and result.json is left as it was.
    if (auto made = platform::make_folders(folder); !made) return base::fail(std::move(made).error());
    return platform::replace_file_unsynced(platform::Unconfined{folder / "result.json"}, suite_result_text(result));
}

// The first rule that fits wins: stopped, then the case counts, then the exit code alone. Zero
// counts of failed and skipped are left out, while passed is shown even at 0.
std::string suite_summary(const SuiteResult& result) {
    if (result.stopped) return "Stopped";
    if (!result.cases.empty()) {
        std::size_t failed = 0, passed = 0, skipped = 0;
        for (const Case& c : result.cases) {
            if (c.outcome == CaseOutcome::Failed) ++failed;
            if (c.outcome == CaseOutcome::Passed) ++passed;
            if (c.outcome == CaseOutcome::Skipped) ++skipped;
        }
        std::string out;
        if (failed) out = fmt::format("{} failed, ", failed);
        out += fmt::format("{} passed", passed);
        if (skipped) out += fmt::format(", {} skipped", skipped);
        // An empty exit also compares unequal to 0, so this covers a command without an exit code.
        // It speaks up only when no case failed, since failed cases already account for a bad
        // exit: 3 passed with exit 101 gives "3 passed, and the command failed".
        if (result.exit != 0 && failed == 0)
            out += result.exit ? ", and the command failed" : ", and the command did not end";
        return out;
    }
    // Without cases an empty exit reads as a command that never ran; this test must come before
    // the exit is dereferenced below.
    if (!result.exit) return "Could not run";
    if (*result.exit == 0) return "Passed";
    return fmt::format("Failed (exit {})", *result.exit);
}

}  // namespace uitest
