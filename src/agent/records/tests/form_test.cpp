/*
 * Drives the form functions on bare AgentForm values, then runs one form inside a
 * PermissionRequest. toggle and set_text address a field by its index and change the form's picks
 * and texts; is_complete, content and summary are read back from that state. The last test follows
 * a pick through the request and its responder to the JSON result collected in a local list.
 */
#include "agent/records/form.h"

#include <gtest/gtest.h>

#include "agent/records/permission_request.h"
#include "runtime/test_app.h"

namespace agent {
namespace {

using base::Json;

// custom is the key under which typed text is sent when it replaces a pick, as "colour_custom"
// does below.
FormField field(std::string name, FieldKind kind, bool required = false, std::optional<std::string> custom = {}) {
    return FormField{std::move(name), std::nullopt, std::nullopt, std::move(custom), std::move(kind), required};
}

// Labels and values differ on purpose: summary shows "Blue" while content sends "blue", so a
// mix-up of the two fails.
ChoiceField colours() { return ChoiceField{{{"Red", std::nullopt, Json("red")}, {"Blue", "calm", Json("blue")}}}; }

// picked and texts run parallel to fields, one slot per field. Both are sized before the move,
// because fields.size() can't be relied on afterwards.
AgentForm make_form(std::vector<FormField> fields) {
    AgentForm form;
    form.message = "Pick";
    form.picked.resize(fields.size());
    form.texts.resize(fields.size());
    form.fields = std::move(fields);
    return form;
}

TEST(AgentForms, content_and_label_follow_the_fields) {
    auto form = make_form({field("colour", colours()), field("note", TextField{})});
    // An unanswered choice holds the form back although field() leaves required false; the empty
    // note does not.
    EXPECT_FALSE(form::is_complete(form));
    form::toggle(form, 0, 1);
    EXPECT_TRUE(form::is_complete(form));
    EXPECT_EQ(base::to_json_text(form::content(form)), R"({"colour":"blue"})");
    form::set_text(form, 1, "  hello \n");
    EXPECT_EQ(form::summary(form), "Blue \u00B7 \u201Chello\u201D");
    EXPECT_EQ(base::to_json_text(form::content(form)), R"({"colour":"blue","note":"hello"})");
    // A single choice replaces its pick, so option 0 drives out option 1 instead of joining it.
    form::toggle(form, 0, 0);
    EXPECT_EQ(form.picked[0], std::set<std::size_t>{0});
    // Index 9 is past the two fields. Nothing is asserted afterwards: the calls just have to be
    // harmless.
    form::toggle(form, 9, 0);
    form::set_text(form, 9, "x");

    auto multi =
        make_form({field("tags", MultiChoiceField{{{"A", {}, Json(1)}, {"B", {}, Json(2)}, {"C", {}, Json(3)}}})});
    // Picked as 2 then 0, yet sent as [1,3], because picks go out in option order. Option 7 does
    // not exist and reaches neither content nor summary.
    form::toggle(multi, 0, 2);
    form::toggle(multi, 0, 0);
    form::toggle(multi, 0, 7);
    EXPECT_EQ(base::to_json_text(form::content(multi)), R"({"tags":[1,3]})");
    EXPECT_EQ(form::summary(multi), "A, C");
    form::toggle(multi, 0, 7);
    form::toggle(multi, 0, 0);
    form::toggle(multi, 0, 2);
    EXPECT_FALSE(form::is_complete(multi));

    auto optional_texts = make_form({field("a", TextField{}), field("b", TextField{})});
    EXPECT_TRUE(form::is_complete(optional_texts));
    EXPECT_EQ(base::to_json_text(form::content(optional_texts)), "{}");
    EXPECT_EQ(form::summary(optional_texts), "");
    auto required = make_form({field("a", TextField{}, true)});
    form::set_text(required, 0, "   ");
    EXPECT_FALSE(form::is_complete(required));

    // Typed text alone answers a choice. It goes out under the custom key, with no "colour" entry,
    // and the summary quotes it like any other text.
    auto custom = make_form({field("colour", colours(), false, "colour_custom")});
    form::set_text(custom, 0, "green");
    EXPECT_TRUE(form::is_complete(custom));
    EXPECT_EQ(base::to_json_text(form::content(custom)), R"({"colour_custom":"green"})");
    EXPECT_EQ(form::summary(custom), "\u201Cgreen\u201D");
}

TEST(AgentForms, numbers_are_sent_only_when_they_read) {
    struct Row {
        bool integer;
        const char* text;
        const char* content;
    };
    // "{}" means the field was left out because its text did not read as a whole.
    // 9223372036854775808 is one past the largest 64-bit integer, while its negative still fits.
    // An infinite value has no JSON number and is written as null.
    const Row rows[] = {
        {true, "+42", R"({"n":42})"},
        {true, "-0", R"({"n":0})"},
        {true, "4.5", "{}"},
        {true, "1e3", "{}"},
        {true, "-", "{}"},
        {true, "9223372036854775808", "{}"},
        {true, "-9223372036854775808", R"({"n":-9223372036854775808})"},
        {false, "1e3", R"({"n":1000.0})"},
        {false, "inf", R"({"n":null})"},
        {false, "-Infinity", R"({"n":null})"},
        {false, ".5", R"({"n":0.5})"},
        {false, "5.", R"({"n":5.0})"},
        {false, "1e", "{}"},
        {false, "1 2", "{}"},
        {false, "abc", "{}"},
        // Beyond the range of a double: too large is infinite, too small zero.
        {false, "0.5e400", R"({"n":null})"},
        {false, "-00012e399", R"({"n":null})"},
        {false, "1e-400", R"({"n":0.0})"},
        {false, "0.00001e-320", R"({"n":0.0})"},
    };
    for (const auto& row : rows) {
        auto form = make_form({field("n", NumberField{row.integer})});
        form::set_text(form, 0, row.text);
        EXPECT_EQ(base::to_json_text(form::content(form)), row.content) << row.text;
    }
}

TEST(AgentForms, a_single_choice_answers_at_once_through_the_request) {
    std::vector<Json> sent;
    runtime::TestApp app;
    PermissionResponder responder(PermissionResponder::Asked::Form, Json(7),
                                  [&](const Json&, Json result) { sent.push_back(std::move(result)); });
    auto form = make_form({field("colour", colours())});
    ASSERT_TRUE(form::submits_on_pick(form));
    // The builder moves the responder away, so it can supply only one request.
    auto request = app.new_entity<PermissionRequest>([&] {
        PermissionRequest r;
        r.title = "Pick";
        r.form = form;
        r.responder = answer_through(std::move(responder));
        return r;
    });
    auto act = [&](auto fn) {
        request.update(app, [&](PermissionRequest& r, runtime::Context<PermissionRequest>& cx) { fn(r, cx); });
    };
    act([](PermissionRequest& r, auto& cx) { r.pick_form_choice(cx, 0, 1, true); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(base::to_json_text(sent[0]), R"({"action":"accept","content":{"colour":"blue"}})");
    EXPECT_EQ(request.read(app).chosen, "Blue");
    // The request is already answered: neither a second pick nor a skip may send again, and the
    // stored pick stays at option 1.
    act([](PermissionRequest& r, auto& cx) { r.pick_form_choice(cx, 0, 0, true); });
    act([](PermissionRequest& r, auto& cx) { r.skip(cx); });
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(request.read(app).form->picked[0], std::set<std::size_t>{1});

    // Skipping declines a form, cancelling cancels it, and a permission option, which means
    // nothing to a form, counts as a cancel.
    EXPECT_EQ(base::to_json_text(form_answer_result(permission_answer::Skipped{})), R"({"action":"decline"})");
    EXPECT_EQ(base::to_json_text(form_answer_result(permission_answer::Cancelled{})), R"({"action":"cancel"})");
    EXPECT_EQ(base::to_json_text(form_answer_result(permission_answer::Chosen{"x"})), R"({"action":"cancel"})");
}

}  // namespace
}  // namespace agent
