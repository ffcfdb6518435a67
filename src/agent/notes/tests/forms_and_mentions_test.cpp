#include <gtest/gtest.h>

#include "agent/notes/pull_request_notes.h"
#include "agent/records/agent_form.h"

namespace {

using namespace agent;
using base::Json;

Json request(std::string_view schema_text, std::optional<std::string> message = std::nullopt) {
    Json params = Json::object();
    params["mode"] = "form";
    if (message) params["message"] = *message;
    params["requestedSchema"] = base::parse_json(schema_text).value();
    return params;
}

TEST(AgentForm, ReadsPropertiesInRequestOrder) {
    auto form = AgentForm::from_request(request(R"({"properties": {
        "zeta": {"type": "string", "title": "  Zeta  ", "description": ""},
        "color": {"type": "string", "enum": ["red", "green", "blue"], "description": "Pick one"},
        "color_custom": {"type": "string"},
        "note_custom": {"type": "string"},
        "count": {"type": "integer"},
        "ratio": {"type": "number"},
        "ok": {"type": "boolean", "enum": ["x"], "default": true},
        "tags": {"type": "array", "items": {"enum": ["a", "b"]}},
        "bare": {"type": "array"},
        "two": {"type": ["string", "null"]},
        "none": {"title": "no type"}
    }, "required": ["count", 3, "missing"]})",
                                                "   "));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->message, "The agent asks");
    std::vector<std::string> names;
    for (const auto& f : form->fields) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"zeta", "color", "note_custom", "count", "ratio", "ok", "tags"}));
    EXPECT_EQ(form->fields[0].title, "Zeta");
    EXPECT_EQ(form->fields[0].description, std::nullopt);
    EXPECT_EQ(form->fields[0].kind, FieldKind(TextField{}));
    EXPECT_EQ(form->fields[1].custom_key, "color_custom");
    ASSERT_TRUE(std::holds_alternative<ChoiceField>(form->fields[1].kind));
    EXPECT_EQ(std::get<ChoiceField>(form->fields[1].kind).options.size(), 3u);
    EXPECT_EQ(form->fields[2].custom_key, std::nullopt);
    EXPECT_TRUE(form->fields[3].required);
    EXPECT_FALSE(form->fields[4].required);
    EXPECT_EQ(form->fields[3].kind, FieldKind(NumberField{true}));
    EXPECT_EQ(form->fields[4].kind, FieldKind(NumberField{false}));
    EXPECT_EQ(form->fields[5].kind, FieldKind(ChoiceField{{{"Yes", std::nullopt, true}, {"No", std::nullopt, false}}}));
    ASSERT_TRUE(std::holds_alternative<MultiChoiceField>(form->fields[6].kind));
    EXPECT_EQ(form->picked.size(), 7u);
    EXPECT_EQ(form->texts, std::vector<std::string>(7));
    EXPECT_EQ(form_request_title(*form), "Zeta (+6 more)");
}

TEST(AgentForm, RequestsThatAreNoForm) {
    EXPECT_FALSE(AgentForm::from_request(Json::array()));
    Json no_mode = request(R"({"properties": {"a": {"type": "string"}}})");
    no_mode.erase("mode");
    EXPECT_FALSE(AgentForm::from_request(no_mode));
    Json url_mode = request(R"({"properties": {"a": {"type": "string"}}})");
    url_mode["mode"] = "url";
    EXPECT_FALSE(AgentForm::from_request(url_mode));
    EXPECT_FALSE(AgentForm::from_request(request(R"({"properties": []})")));
    EXPECT_FALSE(AgentForm::from_request(request(R"({"properties": {"a": {"type": ["string", "null"]}}})")));
    Json no_schema = Json{{"mode", "form"}};
    EXPECT_FALSE(AgentForm::from_request(no_schema));
}

TEST(AgentForm, OptionsOfASchema) {
    const auto choices = [](std::string_view text) { return form::choices_of(base::parse_json(text).value()); };
    auto entries = choices(R"({"oneOf": [{"const": 2, "title": " Two ", "description": "Two"}, {"const": 2},
                                          {"const": "s", "description": " more "}, {"title": "no const"}],
                               "enum": ["ignored"]})");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0], (FormChoice{"Two", std::nullopt, 2}));
    EXPECT_EQ((*entries)[1], (FormChoice{"2", std::nullopt, 2}));
    EXPECT_EQ((*entries)[2], (FormChoice{"s", "more", "s"}));
    // A "oneOf" without a usable entry does not fall back to "enum".
    EXPECT_FALSE(choices(R"({"oneOf": [{"title": "x"}], "enum": ["a"]})"));
    auto any = choices(R"({"anyOf": [{"const": null}]})");
    ASSERT_TRUE(any);
    EXPECT_EQ((*any)[0].label, "null");
    auto values = choices(R"({"enum": [1, " x ", null]})");
    ASSERT_TRUE(values);
    EXPECT_EQ((*values)[0], (FormChoice{"1", std::nullopt, 1}));
    EXPECT_EQ((*values)[1], (FormChoice{" x ", std::nullopt, " x "}));
    EXPECT_EQ((*values)[2], (FormChoice{"null", std::nullopt, nullptr}));
    EXPECT_FALSE(choices(R"({"enum": []})"));

    auto string_field = AgentForm::from_request(
        request(R"({"properties": {"a": {"type": "string", "oneOf": [{"title": "x"}], "enum": ["e"]}}})"));
    ASSERT_TRUE(string_field);
    EXPECT_EQ(string_field->fields[0].kind, FieldKind(TextField{}));
}

TEST(AgentForm, TitlesAndResults) {
    auto form = AgentForm::from_request(request(
        R"({"properties": {"a": {"type": "string", "title": "Name", "description": "Your name"},
                           "b": {"type": "number"}, "c": {"type": "boolean"}}})",
        " Who are you? "));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->message, "Who are you?");
    // The question is titled after the first field's title; its description
    // alone does not name the question.
    EXPECT_EQ(form_request_title(*form), "Name (+2 more)");
    auto described = AgentForm::from_request(
        request(R"({"properties": {"a": {"type": "string", "description": "Your name"}, "b": {"type": "number"}}})",
                "Who are you?"));
    ASSERT_TRUE(described);
    EXPECT_EQ(form_request_title(*described), "Who are you?");
    EXPECT_EQ(base::to_json_text(form_result(FormAction::Accept, Json{{"a", "x"}})),
              R"({"action":"accept","content":{"a":"x"}})");
    EXPECT_EQ(base::to_json_text(form_result(FormAction::Decline)), R"({"action":"decline"})");
    EXPECT_EQ(base::to_json_text(form_result(FormAction::Cancel)), R"({"action":"cancel"})");
}

TEST(PullRequestNotes, FindsMentionsOfKnownPullRequests) {
    std::vector<ChatPullRequest> prs = {
        {"Fix it", "ana", "fix \xE2\x86\x92 main", "open", "  Details.  ", 12},
        {"Blank", "bo", "feature", "draft", " \n ", 7},
    };
    auto notes = pull_request_notes(
        "See @pr:12 and (@pr#12.) also @pr#+7). @pr:13 @PR:12 @pr:-7 @pr:7x @pr:+ "
        "@pr:99999999999999999999",
        prs);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].label, "PR #12");
    EXPECT_EQ(notes[0].content,
              "Pull request #12 \xE2\x80\x9C"
              "Fix it\xE2\x80\x9D by ana (fix \xE2\x86\x92 main), open\n\nDetails.\n\n"
              "Its changes: `git fetch origin pull/12/head` then `git diff main...FETCH_HEAD` (or `gh pr diff 12`).");
    EXPECT_EQ(notes[1].label, "PR #7");
    EXPECT_TRUE(notes[1].content.find("\n\n(no description)\n\n") != std::string::npos);
    EXPECT_TRUE(notes[1].content.find("`git diff feature...FETCH_HEAD`") != std::string::npos);
    EXPECT_TRUE(pull_request_notes("@pr:12", {}).empty());
}

}  // namespace
