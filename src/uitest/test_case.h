#pragma once

// The records of a UI test file: the test, where it runs, its steps and the
// way a web step names the element it acts on, with their JSON readers and
// writers. Reading is exact: keys are case-sensitive, unknown keys are
// skipped, and anything else that does not fit fails the whole test with the
// reader's message.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace uitest {

using base::Json;

// A box on a screen picture: left, top, width, height, in pixels.
using Area = std::array<std::uint32_t, 4>;
// The screen size a device step's coordinates were taken on.
using ScreenSize = std::array<std::int64_t, 2>;

// How a browser step names the page element it acts on; its members stand
// flat in the step's object.
struct Element {
    std::optional<std::string> role = {};
    std::optional<std::string> name = {};
    std::optional<std::string> within = {};
    std::optional<std::uint64_t> nth = {};
    std::optional<std::string> selector = {};

    friend bool operator==(const Element&, const Element&) = default;
};

// What is known of the element under a tap on a device; empty when unknown.
struct Mark {
    std::string id = {};
    std::string text = {};
    std::string desc = {};

    friend bool operator==(const Mark&, const Mark&) = default;
};

enum class TargetKind { Web, Android };

// Where every run of a test starts: a web address or an Android package.
struct Target {
    TargetKind kind = TargetKind::Web;
    // The url of a web target, the package of an Android one.
    std::string text = {};

    static Target web(std::string url) { return {TargetKind::Web, std::move(url)}; }
    static Target android(std::string package) { return {TargetKind::Android, std::move(package)}; }
    friend bool operator==(const Target&, const Target&) = default;
};

namespace steps {

struct Open {
    std::string url = {};
    friend bool operator==(const Open&, const Open&) = default;
};
struct Click {
    Element target = {};
    friend bool operator==(const Click&, const Click&) = default;
};
struct ClickAt {
    double x = 0;
    double y = 0;
    friend bool operator==(const ClickAt&, const ClickAt&) = default;
};
struct Type {
    std::string text = {};
    Element target = {};
    bool submit = false;
    friend bool operator==(const Type&, const Type&) = default;
};
struct Press {
    std::string key = {};
    friend bool operator==(const Press&, const Press&) = default;
};
struct Scroll {
    double dy = 0;
    friend bool operator==(const Scroll&, const Scroll&) = default;
};
struct Launch {
    std::string package = {};
    friend bool operator==(const Launch&, const Launch&) = default;
};
struct Tap {
    std::int64_t x = 0;
    std::int64_t y = 0;
    Mark mark = {};
    std::optional<ScreenSize> screen = {};
    friend bool operator==(const Tap&, const Tap&) = default;
};
struct Swipe {
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    std::int64_t x2 = 0;
    std::int64_t y2 = 0;
    std::optional<ScreenSize> screen = {};
    friend bool operator==(const Swipe&, const Swipe&) = default;
};
struct TypeText {
    std::string text = {};
    friend bool operator==(const TypeText&, const TypeText&) = default;
};
struct Key {
    std::string key = {};
    friend bool operator==(const Key&, const Key&) = default;
};
struct ExpectText {
    std::string text = {};
    friend bool operator==(const ExpectText&, const ExpectText&) = default;
};
struct ExpectNoText {
    std::string text = {};
    friend bool operator==(const ExpectNoText&, const ExpectNoText&) = default;
};
struct ExpectUrl {
    std::string contains = {};
    friend bool operator==(const ExpectUrl&, const ExpectUrl&) = default;
};
struct ExpectLook {
    std::string id = {};
    std::vector<Area> ignore = {};
    friend bool operator==(const ExpectLook&, const ExpectLook&) = default;
};

}  // namespace steps

using StepVariant = std::variant<steps::Open, steps::Click, steps::ClickAt, steps::Type, steps::Press, steps::Scroll,
                                 steps::Launch, steps::Tap, steps::Swipe, steps::TypeText, steps::Key,
                                 steps::ExpectText, steps::ExpectNoText, steps::ExpectUrl, steps::ExpectLook>;

// One action in the browser or on a device, or one check of what shows.
struct Step : StepVariant {
    using StepVariant::StepVariant;

    // The name `do` holds: "open", "click", ...
    std::string_view kind_name() const;
    // The step in one line of plain words: "Click the “Save” button".
    std::string describe() const;
    friend bool operator==(const Step&, const Step&) = default;
};

// The fifteen names of `do`, in declared order.
extern const std::array<std::string_view, 15> step_kind_names;

// One UI test.
struct TestCase {
    std::string name = {};
    std::string description = {};
    Target target = {};
    std::optional<bool> clean = {};
    std::vector<Step> steps = {};

    // A test starts clean when `clean` says so, or, unset, for a web target.
    bool starts_clean() const;
    // The steps a run replays: the start step first unless the file begins with one.
    std::vector<Step> steps_with_start() const;
    // That start step, when the file does not begin with one.
    std::optional<Step> start_step() const;
    // The ids of the look checks, in step order.
    std::vector<std::string> look_ids() const;
    // The names of the kept passwords the test types, by byte order, each once.
    std::vector<std::string> secret_names() const;
    friend bool operator==(const TestCase&, const TestCase&) = default;
};

// Readers of values already parsed; the text readers below also refuse a
// repeated key, too deep nesting and anything after the value.
[[nodiscard]] base::Result<Step> read_step(const Json& value);
[[nodiscard]] base::Result<Target> read_target(const Json& value);
[[nodiscard]] base::Result<TestCase> read_test_case(const Json& value);
[[nodiscard]] base::Result<TestCase> parse_test_case(std::string_view text);
// Parses record text the way every UI test record is read.
[[nodiscard]] base::Result<Json> parse_record_text(std::string_view text);

Json element_json(const Element& element);
Json step_json(const Step& step);
Json target_json(const Target& target);
Json test_case_json(const TestCase& test);
// The file's text: two-space indentation and one line feed after it.
std::string test_case_text(const TestCase& test);

}  // namespace uitest
