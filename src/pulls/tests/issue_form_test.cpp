/*
 * Exercises the assignee picker as a plain function and the issue form as an entity talking to a
 * fake GitHub. make() builds a form for octo/cat and collects its submit events. Creating a form
 * only starts its reads; their replies take effect in run_until_idle(). Checks placed before that
 * call therefore see the state of a read still under way, and checks after it the outcome.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pulls/issue_form.h"
#include "pulls_fixture.h"

namespace {

// Counts down so that the input is never already in name order: people(3) gives p03, p02, p01. Two
// digits keep text order equal to number order up to 99.
std::vector<std::string> people(std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(fmt::format("p{:02}", count - i));
    return out;
}

TEST(AssigneePicker, the_search_box_comes_from_nine_people_and_eight_show_without_a_query) {
    struct Case {
        std::size_t count;
        bool search;
        std::size_t shown;
        std::size_t hidden;
    };
    // Nine is the first count with a search box and a hidden person (9 - 8 = 1); at twenty, 20 - 8
    // = 12 are hidden.
    for (const Case& c : {Case{1, false, 1, 0}, Case{8, false, 8, 0}, Case{9, true, 8, 1}, Case{20, true, 8, 12}}) {
        const pulls::AssigneePicks picks = pulls::pick_assignees(people(c.count), {}, "nobody", "");
        EXPECT_EQ(picks.search, c.search) << c.count;
        EXPECT_EQ(picks.shown.size(), c.shown) << c.count;
        EXPECT_EQ(picks.hidden, c.hidden) << c.count;
    }
}

TEST(AssigneePicker, chosen_come_first_then_me_then_the_rest_by_name_and_a_query_keeps_the_chosen) {
    // zed is chosen and leads although last by name, and Me is found through "me". The rest sort
    // lower-cased to ann, bob, bob, carl, and Bob precedes bob because it does so in this list.
    const std::vector<std::string> logins{"zed", "Bob", "ann", "Me", "carl", "bob"};
    EXPECT_EQ(pulls::pick_assignees(logins, {"zed"}, "me", "").shown,
              (std::vector<std::string>{"zed", "Me", "ann", "Bob", "bob", "carl"}))
        << "me without regard to case; equal lower-cased names keep GitHub's order";
    // The query is trimmed and lower-cased to "bo". zed does not match but is chosen, so it stays;
    // Me gets no such exception and drops out.
    EXPECT_EQ(pulls::pick_assignees(logins, {"zed"}, "me", "  BO ").shown,
              (std::vector<std::string>{"zed", "Bob", "bob"}));

    // More chosen than the eight shown: all of them stay.
    std::vector<std::string> many = people(12);
    // Takes p12 down to p03, which leaves p02 and p01 as the two hidden ones. Ten chosen already
    // exceed eight, so nobody unchosen is added.
    const std::set<std::string> chosen(many.begin(), many.begin() + 10);
    const pulls::AssigneePicks picks = pulls::pick_assignees(many, chosen, "", "");
    EXPECT_EQ(picks.shown.size(), 10u);
    EXPECT_EQ(picks.hidden, 2u);
}

}  // namespace

namespace {

using pulls::AssignableState;
using pulls::IssueForm;
using pulls_test::FakeGitHub;

class IssueFormTest : public pulls_test::PullsTest {
protected:
    // Each call replaces the handle in submitted, while events is not cleared and goes on
    // collecting. The subscription is in place before the loop runs.
    runtime::Entity<IssueForm> make(std::optional<std::string> advisory, std::string title = {},
                                    std::string body = {}) {
        // std::get throws if account_repo() gives anything but a link, so a broken account setup
        // ends the test here.
        auto link = std::get<pulls::RepoLink>(pulls::account_repo(db, "127.0.0.1", "octo", "cat"));
        auto form = IssueForm::create(app, link, std::move(title), std::move(body), std::move(advisory));
        submitted =
            app.subscribe<pulls::IssueFormEvent>(form, [this](const pulls::IssueFormEvent& e) { events.push_back(e); });
        return form;
    }
    // Requests for exactly this target.
    std::size_t asked(std::string_view target) {
        std::size_t n = 0;
        // Compares the whole target, so counting /repos/octo/cat leaves out
        // /repos/octo/cat/assignees, which forms read as well.
        for (const auto& r : gh.requests()) n += r.target == target;
        return n;
    }
    std::vector<pulls::IssueFormEvent> events;
    runtime::Subscription submitted;
};

TEST_F(IssueFormTest, the_advisory_warning_stays_for_a_public_or_unreadable_repository_and_goes_for_a_private_one) {
    gh.on("GET", "/api/v3/repos/octo/cat/assignees", FakeGitHub::json(200, R"([{"login":"ann"}])"));
    const std::string address = pulls::advisory_address("https://127.0.0.1/octo/cat");
    EXPECT_EQ(address, "https://127.0.0.1/octo/cat/security/advisories/new");
    struct Row {
        const char* name;
        pulls_test::FakeReply repository;
        bool warned;
    };
    const Row rows[] = {
        {"public", FakeGitHub::json(200, R"({"name":"cat","private":false})"), true},
        {"private", FakeGitHub::json(200, R"({"name":"cat","private":true})"), false},
        {"unreadable", FakeGitHub::error(404, "Not Found"), true},
    };
    for (const Row& row : rows) {
        gh.on("GET", "/api/v3/repos/octo/cat", row.repository);
        auto form = make(address);
        EXPECT_FALSE(form.read(app).advisory) << row.name << ": no warning before the read";
        app.run_until_idle();
        EXPECT_EQ(form.read(app).advisory.has_value(), row.warned) << row.name;
        EXPECT_EQ(form.read(app).assignable.logins, (std::vector<std::string>{"ann"})) << row.name;
    }
    // The three rows have already read the repository, so only growth beyond this count would
    // betray a read by the form without an advisory.
    const std::size_t before = asked("/api/v3/repos/octo/cat");
    auto form = make(std::nullopt);
    app.run_until_idle();
    EXPECT_FALSE(form.read(app).advisory);
    EXPECT_EQ(asked("/api/v3/repos/octo/cat"), before) << "only the assignees are read without an advisory";
}

TEST_F(IssueFormTest, a_failed_read_still_submits_and_a_submit_trims_and_sends_the_chosen_in_byte_order) {
    gh.on("GET", "/api/v3/repos/octo/cat/assignees", FakeGitHub::json(500, R"({"message":"down"})"));
    auto form = make(std::nullopt, "  Crash on start  ", "\n\n  It crashes.\n\n");
    EXPECT_EQ(form.read(app).assignable.stage, AssignableState::Stage::Reading);
    app.run_until_idle();
    EXPECT_EQ(form.read(app).assignable.stage, AssignableState::Stage::Failed);
    EXPECT_NE(form.read(app).assignable.failure.find("down"), std::string::npos) << form.read(app).assignable.failure;

    form.update(app, [](IssueForm& f, auto& cx) {
        // zed is toggled on and off again, leaving bob and Amy. Byte order puts the capital A
        // before b, hence Amy first below.
        for (const char* login : {"zed", "bob", "Amy", "zed"}) f.toggle_assignee(cx, login);
        f.submit(cx);
        f.title = " \n\t ";
        EXPECT_FALSE(f.can_submit());
        f.submit(cx);
    });
    ASSERT_EQ(events.size(), 1u) << "a blank title emits nothing";
    EXPECT_EQ(events[0].title, "Crash on start");
    EXPECT_EQ(events[0].body, "It crashes.");
    EXPECT_EQ(events[0].assignees, (std::vector<std::string>{"Amy", "bob"}));
}

TEST_F(IssueFormTest, a_form_dropped_before_its_read_ends_is_never_touched) {
    gh.on("GET", "/api/v3/repos/octo/cat/assignees", [](const auto&) {
        pulls_test::FakeReply reply = FakeGitHub::json(200, R"([{"login":"ann"}])");
        // The delay keeps the reply outstanding while the block below drops the test's handle to
        // the form, so the answer arrives with the form already gone.
        reply.delay = std::chrono::milliseconds(50);
        return reply;
    });
    { auto form = make(std::nullopt); }
    app.run_until_idle();
    SUCCEED() << "nothing ran on the dropped form (the sanitizers would say)";
}

}  // namespace
