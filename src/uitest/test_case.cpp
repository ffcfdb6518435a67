/*
 * Turns the JSON of a recorded test case into typed values and back again. Text goes through
 * parse_record_text into a Json value, then read_test_case walks its fields and hands the target
 * to read_target and the list of steps to read_step. The step's "do" name is looked up in
 * step_kind_names, and its position there chooses both the fields to read and the type to build.
 * Writing goes the other way, from test_case_text through test_case_json to step_json and
 * target_json, with unset optional fields left out. The functions keep no state between calls, but
 * the readers, the writers and the order of the name tables have to agree.
 */
#include "uitest/test_case.h"

#include "base/record_words.h"
#include "uitest/record_values.h"

namespace uitest {

using base::RecordMembers;
using base::RecordShape;
using base::Result;
using namespace detail;

// The order is that of the alternatives in the step variant, since kind_name looks a name up by
// index(). The case numbers in read_step and read_one_string are positions in this table too:
// "type" is 3 and "expect_look" is 14. A name moved or inserted here shifts all of these.
const std::array<std::string_view, 15> step_kind_names = {
    "open",  "click",     "click_at", "type",        "press",          "scroll",     "launch",     "tap",
    "swipe", "type_text", "key",      "expect_text", "expect_no_text", "expect_url", "expect_look"};

std::string_view Step::kind_name() const { return step_kind_names[index()]; }

// An explicit `clean` wins, even when it is false; when it is unset, a web target starts clean and
// an Android one does not.
bool TestCase::starts_clean() const { return clean.value_or(target.kind == TargetKind::Web); }

namespace {

constexpr std::string_view kTag = "do";
// The position of a key in one of these lists is the index its reader switches on, so "nth" must
// stay at 3 for read_element_member. Reordering a list would put values into the wrong members
// without a compile error.
constexpr std::string_view kElementKeys[] = {"role", "name", "within", "nth", "selector"};
constexpr std::string_view kMarkKeys[] = {"id", "text", "desc"};
constexpr std::string_view kUrl[] = {"url"};
constexpr std::string_view kXY[] = {"x", "y"};
constexpr std::string_view kTypeKeys[] = {"text", "submit"};
constexpr std::string_view kKeyKeys[] = {"key"};
constexpr std::string_view kDy[] = {"dy"};
constexpr std::string_view kPackage[] = {"package"};
constexpr std::string_view kTapKeys[] = {"x", "y", "screen"};
constexpr std::string_view kSwipeKeys[] = {"x1", "y1", "x2", "y2", "screen"};
constexpr std::string_view kText[] = {"text"};
constexpr std::string_view kContains[] = {"contains"};
constexpr std::string_view kLookKeys[] = {"id", "ignore"};

// `required` has one bit per key, the lowest for the first: 0b011 over x, y and screen demands x
// and y and leaves screen optional. The callers that pass an empty `too_long` have refused the
// array form beforehand.
constexpr RecordShape shape(std::string_view type, std::span<const std::string_view> keys, std::uint32_t required,
                            std::string_view too_long) {
    return RecordShape{type, keys, required, too_long};
}

Result<void> read_element_member(Element& out, std::size_t index, const Json& value) {
    switch (index) {
        case 0:
            out.role = QM_TRY(read_optional_string(value));
            break;
        case 1:
            out.name = QM_TRY(read_optional_string(value));
            break;
        case 2:
            out.within = QM_TRY(read_optional_string(value));
            break;
        case 3:
            // A null "nth" means the same as a missing one, so it is sorted out before the number
            // reader sees it.
            if (value.is_null()) {
                out.nth.reset();
            } else {
                out.nth = QM_TRY(read_u64(value, "usize"));
            }
            break;
        default:
            out.selector = QM_TRY(read_optional_string(value));
    }
    return {};
}

// The embedded records take their keys from the step's own object; none of
// their keys is required and none is shared with the step's own fields.
Result<Element> read_element(const Json& object) {
    // The object is the whole step, so "do" and the step's own fields lie beside the element's
    // keys. With none of the element's keys present, the result is an Element with nothing set,
    // not an error.
    Element out;
    QM_TRY(base::walk_record(object, kElementKeys, [&](std::size_t index, const Json& value, std::size_t) {
        return read_element_member(out, index, value);
    }));
    return out;
}

Result<Mark> read_mark(const Json& object) {
    // The members are plain strings, not optional ones, so a missing key and an empty string end
    // up the same; step_json leaves both out.
    Mark out;
    QM_TRY(base::walk_record(object, kMarkKeys, [&](std::size_t index, const Json& value, std::size_t) -> Result<void> {
        std::string text = QM_TRY(read_string(value));
        (index == 0 ? out.id : index == 1 ? out.text : out.desc) = std::move(text);
        return {};
    }));
    return out;
}

// A kind whose fields are all its own: read in object or array form.
template <typename T, typename Fill>
Result<Step> read_fields(const RecordShape& fields, const RecordMembers& members, Fill&& fill) {
    // Value-initialized, so a field that the record leaves out keeps its initial value. `fill`
    // gets the key's position in `fields`, which for the array form is the place after the tag:
    // ["click_at", 10, 20] gives index 0 the 10 and index 1 the 20.
    T out{};
    QM_TRY(base::walk_shape(fields, members, [&](std::size_t index, const Json& value) -> Result<void> {
        return fill(out, index, value);
    }));
    return Step(std::move(out));
}

// Reads the kinds that consist of one required string. They differ only in the key, the type name
// used for errors and the step built at the end, so `kind` picks the last two.
Result<Step> read_one_string(std::size_t kind, std::span<const std::string_view> keys, const RecordMembers& members) {
    // Indexed by `kind`. The empty entries belong to kinds that read_step reads in other ways, and
    // the table ends at 13, so a kind must have a name here before it may be sent to this
    // function.
    static constexpr std::string_view kTypes[] = {"struct variant Step::Open",
                                                  "",
                                                  "",
                                                  "",
                                                  "struct variant Step::Press",
                                                  "",
                                                  "struct variant Step::Launch",
                                                  "",
                                                  "",
                                                  "struct variant Step::TypeText",
                                                  "struct variant Step::Key",
                                                  "struct variant Step::ExpectText",
                                                  "struct variant Step::ExpectNoText",
                                                  "struct variant Step::ExpectUrl"};
    std::string text;
    QM_TRY(base::walk_shape(shape(kTypes[kind], keys, 1, "1 element in sequence"), members,
                            [&](std::size_t, const Json& value) -> Result<void> {
                                text = QM_TRY(read_string(value));
                                return {};
                            }));
    // The default is kind 13, the one kind left among those that read_step passes in.
    switch (kind) {
        case 0:
            return Step(steps::Open{std::move(text)});
        case 4:
            return Step(steps::Press{std::move(text)});
        case 6:
            return Step(steps::Launch{std::move(text)});
        case 9:
            return Step(steps::TypeText{std::move(text)});
        case 10:
            return Step(steps::Key{std::move(text)});
        case 11:
            return Step(steps::ExpectText{std::move(text)});
        case 12:
            return Step(steps::ExpectNoText{std::move(text)});
        default:
            return Step(steps::ExpectUrl{std::move(text)});
    }
}

// For the kinds that embed an Element or a Mark: those are picked out of the step's object by key
// name, and an array has no names to go by.
std::unexpected<base::Error> no_array_form(std::string_view kind) {
    return base::record_error(base::record_words::invalid_type("sequence", fmt::format("struct variant {}", kind)));
}

}  // namespace

// Accepts {"do": "press", "key": "Enter"} as well as ["press", "Enter"]. Both forms are first
// reduced to a tag and a description of where the fields are, so that the code after that need not
// care which one it was, except for the kinds without an array form.
Result<Step> read_step(const Json& value) {
    // This and `members` point into `value` and copy nothing, so they hold only as long as the
    // caller's value does.
    const Json* tag = nullptr;
    RecordMembers members;
    if (value.is_object()) {
        auto it = value.find(kTag);
        if (it == value.end()) return base::missing_field(kTag);
        tag = &*it;
        // The tag's key is named so that it does not count as a field of the step; in the array
        // form below, the start at 1 does the same.
        members = RecordMembers{&value, kTag, 0};
    } else if (value.is_array()) {
        // An empty array has no element 0 to take as the tag, so it is reported like an object
        // without "do".
        if (value.empty()) return base::missing_field(kTag);
        tag = &value[0];
        members = RecordMembers{&value, {}, 1};
    } else {
        return base::invalid_type(value, "internally tagged enum Step");
    }
    // From here on the kind is a number, its position in step_kind_names: "swipe" becomes 8.
    const std::size_t kind = QM_TRY(read_tag(*tag, step_kind_names));
    const bool array = value.is_array();
    switch (kind) {
        case 0:
            return read_one_string(kind, kUrl, members);
        case 4:
        // Press and key have the same single field; `kind` alone keeps them apart in
        // read_one_string.
        case 10:
            return read_one_string(kind, kKeyKeys, members);
        case 6:
            return read_one_string(kind, kPackage, members);
        case 9:
        case 11:
        case 12:
            return read_one_string(kind, kText, members);
        case 13:
            return read_one_string(kind, kContains, members);
        case 1: {
            // Must come before read_element, which looks its keys up in an object.
            if (array) return no_array_form("Step::Click");
            return Step(steps::Click{QM_TRY(read_element(value))});
        }
        case 2:
            return read_fields<steps::ClickAt>(
                shape("struct variant Step::ClickAt", kXY, 0b11, "2 elements in sequence"), members,
                [](steps::ClickAt& out, std::size_t index, const Json& v) -> Result<void> {
                    (index == 0 ? out.x : out.y) = QM_TRY(read_f64(v));
                    return {};
                });
        // The object is read twice: first for the step's own "text" and "submit", then for the
        // element's keys. A bad "text" is therefore reported before a bad "role".
        case 3: {
            if (array) return no_array_form("Step::Type");
            steps::Type out;
            // The mask 0b01 requires "text" only; without "submit", the member keeps its initial
            // value.
            QM_TRY(base::walk_shape(shape("struct variant Step::Type", kTypeKeys, 0b01, ""), members,
                                    [&](std::size_t index, const Json& v) -> Result<void> {
                                        if (index == 0) {
                                            out.text = QM_TRY(read_string(v));
                                        } else {
                                            out.submit = QM_TRY(read_bool(v));
                                        }
                                        return {};
                                    }));
            out.target = QM_TRY(read_element(value));
            return Step(std::move(out));
        }
        case 5:
            return read_fields<steps::Scroll>(shape("struct variant Step::Scroll", kDy, 1, "1 element in sequence"),
                                              members,
                                              [](steps::Scroll& out, std::size_t, const Json& v) -> Result<void> {
                                                  out.dy = QM_TRY(read_f64(v));
                                                  return {};
                                              });
        case 7: {
            if (array) return no_array_form("Step::Tap");
            steps::Tap out;
            // The coordinates are required and the screen is optional. The mark is read afterwards
            // from the same object, where its "text" is free because a tap has no such field of
            // its own.
            QM_TRY(base::walk_shape(shape("struct variant Step::Tap", kTapKeys, 0b011, ""), members,
                                    [&](std::size_t index, const Json& v) -> Result<void> {
                                        if (index == 2) {
                                            out.screen = QM_TRY(read_screen(v));
                                        } else {
                                            (index == 0 ? out.x : out.y) = QM_TRY(read_i64(v));
                                        }
                                        return {};
                                    }));
            out.mark = QM_TRY(read_mark(value));
            return Step(std::move(out));
        }
        case 8:
            return read_fields<steps::Swipe>(
                shape("struct variant Step::Swipe", kSwipeKeys, 0b01111, "5 elements in sequence"), members,
                [](steps::Swipe& out, std::size_t index, const Json& v) -> Result<void> {
                    // The screen has to be dealt with first, because the pointer table below has
                    // four entries and index 4 would run past its end.
                    if (index == 4) {
                        out.screen = QM_TRY(read_screen(v));
                        return {};
                    }
                    std::int64_t* fields[] = {&out.x1, &out.y1, &out.x2, &out.y2};
                    *fields[index] = QM_TRY(read_i64(v));
                    return {};
                });
        // Kind 14, the last in the name table. The mask requires "id"; "ignore" may be left out.
        default:
            return read_fields<steps::ExpectLook>(
                shape("struct variant Step::ExpectLook", kLookKeys, 0b01, "2 elements in sequence"), members,
                [](steps::ExpectLook& out, std::size_t index, const Json& v) -> Result<void> {
                    if (index == 0) {
                        out.id = QM_TRY(read_string(v));
                    } else {
                        out.ignore = QM_TRY(read_areas(v));
                    }
                    return {};
                });
    }
}

namespace {

constexpr std::string_view kTargetTag = "kind";
// "web" must stay first, since read_target takes position 0 for it. target_json spells both names
// out again, so a change here needs the same change there.
constexpr std::string_view kTargetNames[] = {"web", "android"};
// The order matches the switch in read_test_case and the bits of its required mask.
constexpr std::string_view kTestKeys[] = {"name", "description", "target", "clean", "steps"};

}  // namespace

// Works as read_step does, with "kind" as the tag: {"kind": "android", "package": "a"} and
// ["android", "a"] give the same target. Each kind has one string, which differs only in its key.
Result<Target> read_target(const Json& value) {
    const Json* tag = nullptr;
    RecordMembers members;
    if (value.is_object()) {
        auto it = value.find(kTargetTag);
        if (it == value.end()) return base::missing_field(kTargetTag);
        tag = &*it;
        members = RecordMembers{&value, kTargetTag, 0};
    } else if (value.is_array()) {
        if (value.empty()) return base::missing_field(kTargetTag);
        tag = &value[0];
        members = RecordMembers{&value, {}, 1};
    } else {
        return base::invalid_type(value, "internally tagged enum Target");
    }
    const std::size_t kind = QM_TRY(read_tag(*tag, kTargetNames));
    const bool web = kind == 0;
    std::string text;
    QM_TRY(base::walk_shape(shape(web ? "struct variant Target::Web" : "struct variant Target::Android",
                                  web ? std::span<const std::string_view>(kUrl) : kPackage, 1, "1 element in sequence"),
                            members, [&](std::size_t, const Json& v) -> Result<void> {
                                text = QM_TRY(read_string(v));
                                return {};
                            }));
    return web ? Target::web(std::move(text)) : Target::android(std::move(text));
}

Result<TestCase> read_test_case(const Json& value) {
    TestCase out;
    // The three low bits require name, description and target. Without "clean" the choice is left
    // to starts_clean, and without "steps" the list stays as it was initialized.
    QM_TRY(base::walk_shape(shape("struct TestCase", kTestKeys, 0b00111, "struct TestCase with 5 elements"),
                            RecordMembers::of(value), [&](std::size_t index, const Json& v) -> Result<void> {
                                switch (index) {
                                    case 0:
                                        out.name = QM_TRY(read_string(v));
                                        break;
                                    case 1:
                                        out.description = QM_TRY(read_string(v));
                                        break;
                                    case 2:
                                        out.target = QM_TRY(read_target(v));
                                        break;
                                    case 3:
                                        // Null counts as not given, which is different from false:
                                        // a web test with null still starts clean.
                                        if (v.is_null()) {
                                            out.clean.reset();
                                        } else {
                                            out.clean = QM_TRY(read_bool(v));
                                        }
                                        break;
                                    default:
                                        out.steps = QM_TRY(read_list<Step>(v, read_step));
                                }
                                return {};
                            }));
    return out;
}

Result<Json> parse_record_text(std::string_view text) {
    // Repeated keys have to be refused during parsing, because the readers look at a finished
    // value and could not tell that a key had appeared twice. The depth limit bounds how far the
    // input may nest.
    return base::parse_json(text, {.max_depth = 128, .refuse_duplicate_keys = true});
}

Result<TestCase> parse_test_case(std::string_view text) {
    // Kept in a local until the reading is done, since the readers hold pointers into it.
    const Json value = QM_TRY(parse_record_text(text));
    return read_test_case(value);
}

namespace {

// Adds to an object that may already hold a step's fields. The tests ask whether a member is set,
// not what it holds, so an nth of 0 or an empty name is written.
void put_element(Json& object, const Element& element) {
    if (element.role) object["role"] = *element.role;
    if (element.name) object["name"] = *element.name;
    if (element.within) object["within"] = *element.within;
    if (element.nth) object["nth"] = *element.nth;
    if (element.selector) object["selector"] = *element.selector;
}

// Written as a two-element array, such as [1080, 2400], with the first component first.
Json screen_json(const ScreenSize& screen) { return Json::array({screen[0], screen[1]}); }

}  // namespace

Json element_json(const Element& element) {
    Json out = Json::object();
    put_element(out, element);
    return out;
}

// Gives the object form, also for a step that was read from an array. Optional fields appear only
// when they hold something, so a step without them stays short.
Json step_json(const Step& step) {
    Json out = Json::object();
    out["do"] = step.kind_name();
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, steps::Open>) {
                out["url"] = s.url;
            } else if constexpr (std::is_same_v<T, steps::Click>) {
                put_element(out, s.target);
            } else if constexpr (std::is_same_v<T, steps::ClickAt>) {
                out["x"] = s.x;
                out["y"] = s.y;
            } else if constexpr (std::is_same_v<T, steps::Type>) {
                out["text"] = s.text;
                put_element(out, s.target);
                // False is expressed by leaving the key out.
                if (s.submit) out["submit"] = true;
            } else if constexpr (std::is_same_v<T, steps::Press> || std::is_same_v<T, steps::Key>) {
                out["key"] = s.key;
            } else if constexpr (std::is_same_v<T, steps::Scroll>) {
                out["dy"] = s.dy;
            } else if constexpr (std::is_same_v<T, steps::Launch>) {
                out["package"] = s.package;
            } else if constexpr (std::is_same_v<T, steps::Tap>) {
                out["x"] = s.x;
                out["y"] = s.y;
                // Unlike an element's members, these have no unset state, so emptiness decides
                // whether the key is written.
                if (!s.mark.id.empty()) out["id"] = s.mark.id;
                if (!s.mark.text.empty()) out["text"] = s.mark.text;
                if (!s.mark.desc.empty()) out["desc"] = s.mark.desc;
                if (s.screen) out["screen"] = screen_json(*s.screen);
            } else if constexpr (std::is_same_v<T, steps::Swipe>) {
                out["x1"] = s.x1;
                out["y1"] = s.y1;
                out["x2"] = s.x2;
                out["y2"] = s.y2;
                if (s.screen) out["screen"] = screen_json(*s.screen);
            } else if constexpr (std::is_same_v<T, steps::ExpectUrl>) {
                out["contains"] = s.contains;
            } else if constexpr (std::is_same_v<T, steps::ExpectLook>) {
                out["id"] = s.id;
                if (!s.ignore.empty()) out["ignore"] = areas_json(s.ignore);
            } else {
                // Reached by TypeText, ExpectText and ExpectNoText. A new kind with a `text`
                // member would also compile into this branch and lose its other fields, so it
                // needs a branch of its own above.
                out["text"] = s.text;
            }
        },
        static_cast<const StepVariant&>(step));
    return out;
}

// The target keeps its URL or package in the one member `text`; the kind decides under which key
// it goes out, matching what read_target expects.
Json target_json(const Target& target) {
    Json out = Json::object();
    if (target.kind == TargetKind::Web) {
        out["kind"] = "web";
        out["url"] = target.text;
    } else {
        out["kind"] = "android";
        out["package"] = target.text;
    }
    return out;
}

Json test_case_json(const TestCase& test) {
    Json out = Json::object();
    out["name"] = test.name;
    out["description"] = test.description;
    out["target"] = target_json(test.target);
    // Written only when set, so that a test relying on its target's default still does so after
    // being saved and read again; an explicit false is kept.
    if (test.clean) out["clean"] = *test.clean;
    Json steps = Json::array();
    for (const Step& step : test.steps) steps.push_back(step_json(step));
    // Written even when empty, although the reader does not require the key.
    out["steps"] = std::move(steps);
    return out;
}

// The final line feed is whitespace to a JSON parser, so parse_test_case can take this text as it
// is.
std::string test_case_text(const TestCase& test) { return base::to_json_text_pretty(test_case_json(test)) + "\n"; }

}  // namespace uitest
