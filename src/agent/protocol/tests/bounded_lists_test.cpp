/*
 * Checks that the protocol readers bound what an agent can make the program hold. Both tests are
 * driven by tables: each case names a limit and has a function that builds JSON around the given
 * count or text, reads it with the real reader and returns the part that matters. One shared set
 * of checks then runs over all the cases, at the limit and beyond it. The list test compares the
 * numbers of elements kept and left out, the text test the cut and its note, and a last part
 * covers paths that are too long.
 */
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/protocol/config_option.h"
#include "agent/protocol/initialize.h"
#include "agent/protocol/plan.h"
#include "agent/protocol/session_update.h"
#include "agent/protocol/tool_call.h"

namespace acp {
namespace {

// Builds an array of equal elements; a count of 0 gives an empty array, not null.
Json repeated(const Json& element, std::size_t count) {
    Json array = Json::array();
    for (std::size_t i = 0; i < count; ++i) array.push_back(element);
    return array;
}

// Each list an agent sends is read up to its limit, and the record says how
// many elements came after; a list within the limit loses nothing.
TEST(BoundedLists, every_list_an_agent_sends_is_read_up_to_its_limit) {
    struct Case {
        const char* name;
        std::size_t limit;
        // The list of `count` elements read: how many were kept and left out.
        std::function<std::pair<std::size_t, std::size_t>(std::size_t count)> read;
    };
    // These elements carry what their readers need, so none is dropped for being malformed and the
    // counts depend on the limit alone.
    const Json step = Json{{"content", "a step"}, {"priority", "high"}, {"status", "pending"}};
    const Json command = Json{{"name", "go"}, {"description", "goes"}};
    const Json text = Json{{"type", "content"}, {"content", {{"type", "text"}, {"text", "x"}}}};
    const Json place = Json{{"path", "/a"}};
    const Json choice = Json{{"value", "v"}, {"name", "V"}};
    const Json method = Json{{"id", "m"}, {"name", "M"}};
    const std::vector<Case> cases = {
        {"plan entries", max_plan_entries,
         [&](std::size_t n) {
             auto plan = Plan::from_json(Json{{"entries", repeated(step, n)}}).value();
             return std::pair(plan.entries.size(), plan.entries_left_out);
         }},
        {"available commands", max_available_commands,
         [&](std::size_t n) {
             auto update =
                 AvailableCommandsUpdate::from_json(Json{{"availableCommands", repeated(command, n)}}).value();
             return std::pair(update.available_commands.size(), update.commands_left_out);
         }},
        {"a call's content", max_tool_call_contents,
         [&](std::size_t n) {
             auto call =
                 ToolCall::from_json(Json{{"toolCallId", "c"}, {"title", "t"}, {"content", repeated(text, n)}}).value();
             return std::pair(call.content.size(), call.content_left_out);
         }},
        {"a call's locations", max_tool_call_locations,
         [&](std::size_t n) {
             auto call =
                 ToolCall::from_json(Json{{"toolCallId", "c"}, {"title", "t"}, {"locations", repeated(place, n)}})
                     .value();
             return std::pair(call.locations.size(), call.locations_left_out);
         }},
        {"an update's content", max_tool_call_contents,
         [&](std::size_t n) {
             auto update = ToolCallUpdate::from_json(Json{{"toolCallId", "c"}, {"content", repeated(text, n)}}).value();
             // The fields of an update are optional, so the list is reached through a dereference,
             // which relies on "content" having been sent.
             return std::pair(update.fields.content->size(), update.fields.content_left_out);
         }},
        {"an update's locations", max_tool_call_locations,
         [&](std::size_t n) {
             auto update =
                 ToolCallUpdate::from_json(Json{{"toolCallId", "c"}, {"locations", repeated(place, n)}}).value();
             return std::pair(update.fields.locations->size(), update.fields.locations_left_out);
         }},
        {"a select's choices", max_config_choices,
         [&](std::size_t n) {
             auto options = SessionConfigSelectOptions::from_json(repeated(choice, n)).value();
             // Choices sent without groups are held as the flat alternative; std::get would throw
             // if they had been read as anything else.
             const auto& flat = std::get<std::vector<SessionConfigSelectOption>>(options.list);
             // The number left out is worked out from n here, as it is for the auth methods below,
             // while the cases above take it from the record.
             return std::pair(flat.size(), n - flat.size());
         }},
        {"auth methods", max_auth_methods,
         [&](std::size_t n) {
             const auto methods = read_auth_methods(repeated(method, n));
             return std::pair(methods.size(), n - methods.size());
         }},
    };
    for (const Case& c : cases) {
        // Exactly at the limit nothing may be lost, which catches a bound that is one too low.
        EXPECT_EQ(c.read(c.limit), std::pair(c.limit, std::size_t{0})) << c.name;
        // Seven past the limit, the reader must keep exactly the limit and account for all seven
        // others.
        EXPECT_EQ(c.read(c.limit + 7), std::pair(c.limit, std::size_t{7})) << c.name;
    }
    // Far past the limit, as a hostile agent sends it.
    EXPECT_EQ(cases[0].read(50'000), std::pair(max_plan_entries, 50'000 - max_plan_entries));
}

// Each text an agent sends inside a record is read up to its limit, cut where
// a character starts, with a note of what was left out; a path is not cut
// but refused, so the element that holds it is left out of its list.
TEST(BoundedLists, every_text_an_agent_sends_is_read_up_to_its_limit_with_a_note_of_the_rest) {
    struct Case {
        const char* name;
        std::size_t limit;
        // Sends the text through a reader inside an otherwise valid record and returns it as the
        // record holds it.
        std::function<std::string(const std::string& text)> read;
    };
    // Wraps one content entry in the smallest call that can be read, for the cases whose text lies
    // inside a call's content.
    const auto call_with = [](const Json& content) {
        return ToolCall::from_json(Json{{"toolCallId", "c"}, {"title", "t"}, {"content", Json::array({content})}})
            .value();
    };
    const std::vector<Case> cases = {
        {"a plan entry's text", max_line_text,
         [](const std::string& t) {
             // Json::array makes the outer braces a list, so that "entries" holds one object.
             return Plan::from_json(
                        Json{{"entries", Json::array({{{"content", t}, {"priority", "low"}, {"status", "pending"}}})}})
                 .value()
                 .entries.at(0)
                 .content;
         }},
        {"a command's description", max_line_text,
         [](const std::string& t) {
             return AvailableCommand::from_json(Json{{"name", "go"}, {"description", t}}).value().description;
         }},
        {"a call's title", max_line_text,
         [](const std::string& t) {
             return ToolCall::from_json(Json{{"toolCallId", "c"}, {"title", t}}).value().title;
         }},
        {"an update's title", max_line_text,
         [](const std::string& t) {
             return *ToolCallUpdate::from_json(Json{{"toolCallId", "c"}, {"title", t}}).value().fields.title;
         }},
        {"an option's name", max_line_text,
         [](const std::string& t) {
             return SessionConfigOption::from_json(
                        Json{{"id", "o"}, {"name", t}, {"type", "boolean"}, {"currentValue", true}})
                 .value()
                 .name;
         }},
        {"a sign-in method's description", max_line_text,
         [](const std::string& t) {
             // A method sent without a "type" is expected to be read as AuthMethodAgent; std::get
             // throws if it is not, and at(0) throws if the method was dropped.
             return *std::get<AuthMethodAgent>(
                         read_auth_methods(Json::array({{{"id", "m"}, {"name", "M"}, {"description", t}}}))
                             .at(0)
                             .method)
                         .description;
         }},
        {"a chat's title", max_line_text,
         [](const std::string& t) {
             return SessionInfoUpdate::from_json(Json{{"title", t}}).value().title.value();
         }},
        {"a notice's title", max_line_text,
         [](const std::string& t) {
             return Notice::from_json(Json{{"severity", "info"}, {"title", t}}).value().title;
         }},
        {"a call's output text", max_content_text,
         [&](const std::string& t) {
             const auto call = call_with({{"type", "content"}, {"content", {{"type", "text"}, {"text", t}}}});
             // Two variants are opened here: the call's entry must be a Content, and the block
             // inside it a TextContent.
             return std::get<TextContent>(std::get<Content>(call.content.at(0).payload).content.payload).text;
         }},
        {"a diff's new text", max_content_text,
         [&](const std::string& t) {
             const auto call = call_with({{"type", "diff"}, {"path", "/a"}, {"newText", t}});
             return std::get<Diff>(call.content.at(0).payload).new_text;
         }},
    };
    // A cut text is what was sent up to a point, then the note of the rest,
    // within the limit with its note, so that it reads back as it is.
    const auto cut_as_it_should = [](const Case& c, const std::string& sent) -> std::size_t {
        const std::string got = c.read(sent);
        // The limit covers the text and its note together, so the cut has to make room for the
        // note.
        EXPECT_LE(got.size(), c.limit) << c.name;
        // Searches from the end, since the note comes last; the result is also the number of bytes
        // kept from the original.
        const std::size_t kept = got.rfind("\u2026 (");
        if (kept == std::string::npos) {
            ADD_FAILURE() << c.name << ": no note of what was left out";
            // The failure is already recorded, and 0 is even, so the caller's parity check adds no
            // second one.
            return 0;
        }
        EXPECT_EQ(got.substr(0, kept), sent.substr(0, kept)) << c.name;
        // The count is in bytes and includes those given up for the note. With a two-digit count
        // the note takes 34 bytes, so of limit + 4 bytes at most limit - 34 are kept and the note
        // reports at least 38.
        EXPECT_EQ(got.substr(kept), fmt::format("\u2026 ({} more bytes were left out.)", sent.size() - kept)) << c.name;
        // A second reading must not add a note about the note, which holds because the first
        // result is already within the limit.
        EXPECT_EQ(c.read(got), got) << c.name << ": read again, a cut text is cut no further";
        return kept;
    };
    for (const Case& c : cases) {
        const std::string within(c.limit, 'a');
        EXPECT_EQ(c.read(within), within) << c.name;
        // Four bytes too many are enough to force a cut.
        cut_as_it_should(c, within + "tail");
        // A two-byte character across the cut is left out whole.
        std::string pairs;
        while (pairs.size() < c.limit + 2) pairs += "\u00e9";
        // Each character takes two bytes in UTF-8 and so starts at an even offset; an odd number
        // of bytes kept would mean that one was split.
        EXPECT_EQ(cut_as_it_should(c, pairs) % 2, 0u) << c.name;
    }

    // One byte over the limit: the slash and max_path_text letters.
    const std::string long_path = "/" + std::string(max_path_text, 'p');
    // Both lists hold an entry with the long path, and the locations also a short one, to show
    // that only the offending entries go. That value() succeeds shows that the call itself is
    // still accepted.
    const auto call =
        ToolCall::from_json(Json{{"toolCallId", "c"},
                                 {"title", "t"},
                                 {"locations", Json::array({{{"path", long_path}}, {{"path", "/b"}}})},
                                 {"content", Json::array({{{"type", "diff"}, {"path", long_path}, {"newText", "x"}}})}})
            .value();
    // An assertion that ends the test, because the next line indexes the first location.
    ASSERT_EQ(call.locations.size(), 1u);
    EXPECT_EQ(call.locations[0].path, "/b");
    // The diff is dropped whole, though its new text is short, since its path was refused.
    EXPECT_TRUE(call.content.empty());
}

}  // namespace
}  // namespace acp
