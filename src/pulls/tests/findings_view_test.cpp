/*
 * Drives the findings view's model over a real store and a fake GitHub: which review it shows, how
 * judgements, reasons, replies and remembered rules are taken, and what happens when the store or
 * GitHub refuses. The view has one open box, `ask`, whose text lives in `reply_text`; `submit_ask`
 * acts on it by its kind. Work for GitHub shows its label in `status` while it runs, and outcomes
 * arrive as notices. The tests look inside one `update` for the state during the work and after
 * `run_until_idle` for the result.
 */
#include <gtest/gtest.h>

#include "pulls/findings_view.h"
#include "pulls_fixture.h"
#include "repo/notice.h"
#include "store/kept_typing.h"
#include "store/projects.h"
#include "store/settings.h"
#include "test_support/refused_settings.h"

namespace {

using pulls::FindingsFilter;
using pulls::FindingsView;
using pulls_test::FakeGitHub;

// `stored_review` fills the store and must run before the view is made, or the view needs a
// `reload` to see the rows.
class FindingsViewTest : public pulls_test::PullsTest {
protected:
    // The label also serves as the key, so one short name identifies a finding throughout a test.
    // An open finding has no source, since nobody has decided it.
    store::PrFinding finding(std::string label, std::string status, std::string severity) {
        store::PrFinding f;
        f.label = label;
        f.key = label;
        f.severity = std::move(severity);
        f.path = "src/a.cpp";
        f.line = 10;
        f.title = "Finding " + label;
        f.body = "What goes wrong.";
        f.status = std::move(status);
        f.status_source = f.status == "open" ? "" : "agent";
        f.agents = "Claude";
        return f;
    }
    // The rows reach the store through `finish_review`, so they are ignored for an unfinished
    // review. The commit `abc1234` is the reviewed head that a later push is compared with.
    std::int64_t stored_review(std::string kind, bool finished, std::vector<store::PrFinding> rows) {
        auto project = store::open_project(db, temp.path());
        EXPECT_TRUE(project);
        auto made = store::insert_review(db, project->id, key, "t", "abc1234", kind, "Claude");
        EXPECT_TRUE(made);
        if (finished) {
            EXPECT_TRUE(store::finish_review(db, made->id, "Summary.", "comment", rows));
        }
        return made->id;
    }
    std::vector<std::string> labels(const FindingsView& v) {
        std::vector<std::string> out;
        for (const auto* f : v.visible()) out.push_back(f->label);
        return out;
    }

    // Both name the same pull request, one in the store's type and one in the view's; they must
    // agree, or the view finds no review.
    store::PullKey key{.host = "127.0.0.1", .owner = "octo", .repo = "cat", .number = 5};
    review::PullRef ref{.host = "127.0.0.1", .owner = "octo", .repo = "cat", .number = 5};
};

TEST_F(FindingsViewTest, the_newest_finished_review_is_shown_through_the_filter_and_each_judgement_is_stored_at_once) {
    // Every status, source and severity; an unfinished newer review is passed over.
    std::vector<store::PrFinding> rows;
    const char* statuses[] = {"open", "fixed", "wont_fix", "not_problem"};
    const char* severities[] = {"critical", "major", "minor", "nit"};
    // Both lists have four entries, so `i % 4` pairs each status with one severity. For i = 0, 4
    // and 8 the status is open, which gives F1, F5 and F9; the other 9 are done.
    for (int i = 0; i < 12; ++i) rows.push_back(finding(fmt::format("F{}", i + 1), statuses[i % 4], severities[i % 4]));
    const std::int64_t shown = stored_review("full", true, rows);
    // Inserted second, so it is the newest review, but it is not finished.
    stored_review("followup", false, {});

    auto view = FindingsView::create(app, db, ref);
    ASSERT_TRUE(view.read(app).review);
    EXPECT_EQ(view.read(app).review->id, shown);
    EXPECT_EQ(view.read(app).findings.size(), 12u);
    EXPECT_EQ(labels(view.read(app)), (std::vector<std::string>{"F1", "F5", "F9"}));
    view.update(app, [](FindingsView& v, auto& cx) { v.set_filter(cx, FindingsFilter::Done); });
    EXPECT_EQ(labels(view.read(app)).size(), 9u);

    std::vector<repo::Notice> notices;
    auto seen = app.subscribe<repo::Notice>(view, [&](const repo::Notice& n) { notices.push_back(n); });
    view.update(app, [](FindingsView& v, auto& cx) {
        v.set_filter(cx, FindingsFilter::Open);
        v.judge(cx, "F1", "not_problem", "  intended  ");
        // A label that is not in the review is ignored without a notice.
        v.judge(cx, "F404", "fixed");
    });
    app.run_until_idle();
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(labels(view.read(app)), (std::vector<std::string>{"F5", "F9"}));
    // The rows come back in the order they were stored, so index 0 is F1. Its reason was trimmed,
    // and a judgement made in the view has the source `me`.
    const auto stored = store::findings_of_review(db, shown).value();
    EXPECT_EQ(stored[0].status, "not_problem");
    EXPECT_EQ(stored[0].status_source, "me");
    EXPECT_EQ(stored[0].reason, "intended");
}

TEST_F(FindingsViewTest, a_judgement_the_store_refuses_keeps_its_reason_in_the_open_box_until_it_is_stored) {
    const std::int64_t shown = stored_review("full", true, {finding("F1", "open", "major")});
    auto view = FindingsView::create(app, db, ref);
    std::vector<repo::Notice> notices;
    auto seen = app.subscribe<repo::Notice>(view, [&](const repo::Notice& n) { notices.push_back(n); });
    // The trigger aborts updates of findings while reading still works, so the failure comes from
    // the database itself. Being temporary, it belongs to this connection and leaves the schema in
    // the file alone.
    ASSERT_TRUE(db.lock_conn()->execute_batch(
        "CREATE TEMP TRIGGER no_judging BEFORE UPDATE ON pr_findings BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    view.update(app, [](FindingsView& v, auto& cx) {
        v.open_note(cx, "F1", "wont_fix");
        v.reply_text = "The old client still sends it.";
        v.submit_ask(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, repo::Notice::Kind::Error);
    EXPECT_TRUE(view.read(app).ask) << "the box stays open";
    EXPECT_EQ(view.read(app).reply_text, "The old client still sends it.");
    EXPECT_EQ(view.read(app).findings[0].status, "open") << "the card stays as it was";
    EXPECT_EQ(store::findings_of_review(db, shown).value()[0].status, "open");

    ASSERT_TRUE(db.lock_conn()->execute_batch("DROP TRIGGER temp.no_judging;"));
    // Nothing is typed again: the kept box is submitted as it stands.
    view.update(app, [](FindingsView& v, auto& cx) { v.submit_ask(cx); });
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).ask);
    EXPECT_EQ(view.read(app).findings[0].status, "wont_fix");
    const auto stored = store::findings_of_review(db, shown).value();
    EXPECT_EQ(stored[0].status, "wont_fix");
    EXPECT_EQ(stored[0].reason, "The old client still sends it.");
}

TEST_F(FindingsViewTest, a_reply_goes_to_github_under_the_busy_label_one_at_a_time) {
    std::atomic<int> posted = 0;
    gh.on("POST", "/api/v3/repos/octo/cat/issues/5/comments", [&](const auto&) {
        ++posted;
        return FakeGitHub::json(201, R"({"id":12,"user":{"login":"Me"},"body":"x"})");
    });
    stored_review("full", true, {finding("F1", "open", "major"), finding("F2", "open", "nit")});
    auto view = FindingsView::create(app, db, ref);
    std::vector<repo::Notice> notices;
    auto seen = app.subscribe<repo::Notice>(view, [&](const repo::Notice& n) { notices.push_back(n); });
    // Everything happens in one update, so the first reply is still on its way when the second is
    // submitted. Only then can the refusal of a second call be seen.
    view.update(app, [](FindingsView& v, auto& cx) {
        v.start_reply(cx, "F1");
        v.reply_text = "  ";
        v.submit_ask(cx);
        EXPECT_FALSE(v.status) << "a blank reply sends nothing";
        v.reply_text = "Fixed in the next push.";
        v.submit_ask(cx);
        EXPECT_EQ(v.status, "Replying");
        EXPECT_TRUE(v.ask) << "the box waits for GitHub";
        // Opening another box during the call is allowed; it replaces the box that was waiting,
        // and sending is what gets refused.
        v.start_reply(cx, "F2");
        v.reply_text = "And this one.";
        v.submit_ask(cx);
        EXPECT_TRUE(v.ask) << "refused while the first runs: the box keeps its text";
        EXPECT_EQ(v.reply_text, "And this one.");
        EXPECT_EQ(v.status, "Replying");
    });
    app.run_until_idle();
    // One request in all: the blank reply and the refused one did not reach GitHub. The refusal
    // warned at once, so its notice comes before the one for the posted reply.
    EXPECT_EQ(posted.load(), 1);
    EXPECT_FALSE(view.read(app).status);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].kind, repo::Notice::Kind::Warning);
    EXPECT_EQ(notices[1].message, "Reply posted");
    EXPECT_EQ(view.read(app).reply_text, "And this one.") << "the first reply's success leaves the second box";
    // The second text goes out now that `status` is clear, and its own success closes the box.
    view.update(app, [](FindingsView& v, auto& cx) { v.submit_ask(cx); });
    app.run_until_idle();
    EXPECT_EQ(posted.load(), 2);
    EXPECT_FALSE(view.read(app).ask);
    EXPECT_EQ(view.read(app).reply_text, "");
}

TEST_F(FindingsViewTest, a_reply_github_refuses_stays_in_its_box) {
    // GitHub's own words must come through in the notice, since they tell the user what to change
    // in the text that is kept.
    gh.on("POST", "/api/v3/repos/octo/cat/issues/5/comments",
          [](const auto&) { return FakeGitHub::validation_failed({"body is too long"}); });
    stored_review("full", true, {finding("F1", "open", "major")});
    auto view = FindingsView::create(app, db, ref);
    std::vector<repo::Notice> notices;
    auto seen = app.subscribe<repo::Notice>(view, [&](const repo::Notice& n) { notices.push_back(n); });
    view.update(app, [](FindingsView& v, auto& cx) {
        v.start_reply(cx, "F1");
        v.reply_text = "Fixed.";
        v.submit_ask(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, repo::Notice::Kind::Error);
    EXPECT_NE(notices[0].message.find("body is too long"), std::string::npos) << notices[0].message;
    ASSERT_TRUE(view.read(app).ask);
    EXPECT_EQ(view.read(app).reply_text, "Fixed.");
}

TEST_F(FindingsViewTest, an_answer_being_typed_is_back_in_the_next_starts_view_until_github_takes_it) {
    using namespace std::chrono_literals;
    // Switches the fake from refusing to accepting between the two views.
    std::atomic<bool> refuse = true;
    gh.on("POST", "/api/v3/repos/octo/cat/issues/5/comments", [&](const auto&) {
        if (refuse) return FakeGitHub::validation_failed({"body is too long"});
        return FakeGitHub::json(201, R"({"id":12,"user":{"login":"Me"},"body":"x"})");
    });
    stored_review("full", true, {finding("F1", "open", "major")});
    // Typed text is written to the store in the background. Waiting for it, ten seconds at most,
    // makes sure that the next view finds what this one left.
    const auto send = [&](const runtime::Entity<FindingsView>& view) {
        view.update(app, [](FindingsView& v, auto& cx) { v.submit_ask(cx); });
        app.run_until_idle();
        EXPECT_TRUE(store::finish_keeping_typed(10s));
    };
    {
        // The handle ends with this block, and the second view is made afresh, so what it shows
        // comes from the store.
        auto first = FindingsView::create(app, db, ref);
        first.update(app, [](FindingsView& v, auto& cx) {
            v.start_reply(cx, "F1");
            v.reply_text = "Fixed.";
            // The text was put straight into the field, so the view has to be told that it
            // changed.
            cx.notify();
        });
        send(first);
    }

    auto view = FindingsView::create(app, db, ref);
    app.run_until_idle();
    // The kept text brings back the whole box: its kind, the finding it belongs to, and what was
    // typed.
    ASSERT_TRUE(view.read(app).ask);
    EXPECT_TRUE(std::holds_alternative<pulls::finding_ask::Reply>(*view.read(app).ask));
    EXPECT_EQ(pulls::ask_label(*view.read(app).ask), "F1");
    EXPECT_EQ(view.read(app).reply_text, "Fixed.");
    refuse = false;
    send(view);
    EXPECT_FALSE(view.read(app).ask);
    // The key names host, repository and pull request. Once GitHub has taken the reply the kept
    // text is gone, so a later view does not offer it again.
    EXPECT_TRUE(store::kept_typed(db, "review.findings.unsent.127.0.0.1/octo/cat#5").empty());
}

TEST_F(FindingsViewTest, without_a_finished_review_nothing_is_shown) {
    // A review that is still running does not count as one to show.
    stored_review("full", false, {});
    auto view = FindingsView::create(app, db, ref);
    EXPECT_FALSE(view.read(app).review);
    EXPECT_TRUE(view.read(app).visible().empty());
    EXPECT_EQ(pulls::status_words("wont_fix"), "Won't fix");
}

}  // namespace

namespace {

// Covers a review round from its first judgement to its posting. The view compares the reviewed
// commit with the pull request's head to see a push, and looks at the stored findings to see
// whether the round was sent.
TEST_F(FindingsViewTest, a_reason_box_judges_the_finding_and_the_round_knows_when_it_was_sent_or_outrun) {
    std::vector<store::PrFinding> rows = {finding("F1", "open", "major"), finding("F2", "open", "minor")};
    stored_review("full", true, rows);
    auto view = FindingsView::create(app, db, ref);
    EXPECT_TRUE(view.read(app).has_round());
    EXPECT_FALSE(view.read(app).sent());
    EXPECT_FALSE(view.read(app).author_pushed()) << "no pull request known yet";
    EXPECT_EQ(view.read(app).open_count(), 2u);

    view.update(app, [](FindingsView& v, auto& cx) {
        github::PullRequest pull;
        pull.number = 5;
        // Differs from the reviewed commit `abc1234`, which is what makes `author_pushed` true.
        pull.head.sha = "def5678";
        v.take_pull(cx, pull);
        v.open_note(cx, "F1", "wont_fix");
        v.reply_text = " Out of scope ";
        v.submit_ask(cx);
        // A second judgement may follow while the first is still being stored, unlike a second
        // reply. Its reason is blank, which is accepted and stored as empty.
        v.open_note(cx, "F2", "not_problem");
        v.reply_text = "   ";
        v.submit_ask(cx);
    });
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).ask) << "a status needs no reason";
    EXPECT_TRUE(view.read(app).author_pushed());
    EXPECT_FALSE(view.read(app).status) << "a reason is a judgement, not a GitHub call";
    EXPECT_EQ(view.read(app).findings[0].status, "wont_fix");
    EXPECT_EQ(view.read(app).findings[0].reason, "Out of scope");
    EXPECT_EQ(view.read(app).findings[1].status, "not_problem");
    EXPECT_EQ(view.read(app).findings[1].reason, "");
    EXPECT_EQ(view.read(app).open_count(), 0u);

    auto stored = store::findings_of_review(db, view.read(app).review->id).value();
    // Posted in the summary alone: no line comment, but on GitHub all the same.
    stored[1].comment_kind = "summary";
    // This writes behind the view's back, so `sent` can change only after the reload below.
    ASSERT_TRUE(store::update_finding(db, stored[1]));
    view.update(app, [](FindingsView& v, auto& cx) { v.reload(cx); });
    EXPECT_TRUE(view.read(app).sent());
    EXPECT_NE(view.read(app).markdown().find("Finding F2"), std::string::npos);

    // Replies are read back only under a posted summary comment.
    view.update(app, [](FindingsView& v, auto& cx) {
        v.read_replies(cx);
        EXPECT_FALSE(v.status);
    });
    // The number stands for a posted comment. The view learns it by reloading, and `read_replies`
    // then has something to read under.
    ASSERT_TRUE(store::set_summary_comment_id(db, view.read(app).review->id, 77));
    view.update(app, [](FindingsView& v, auto& cx) {
        v.reload(cx);
        v.read_replies(cx);
        EXPECT_EQ(v.status, "Reading replies");
    });
    // The label is cleared when the reading ends, or the view would go on refusing further calls.
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).status);
}

TEST(RuleText, a_rule_is_the_title_with_the_reason_or_not_a_problem_here) {
    struct Row {
        const char* title;
        const char* reason;
        const char* rule;
    };
    // Title and reason are trimmed and joined with a colon. A reason of spaces and line breaks
    // counts as none, so the fixed ending takes its place.
    for (const Row& row :
         {Row{" Tabs in generated files ", "  they are generated  ", "Tabs in generated files: they are generated"},
          Row{"Tabs", " \n ", "Tabs: not a problem here."}, Row{"Tabs", "", "Tabs: not a problem here."}}) {
        store::PrFinding f;
        f.title = row.title;
        f.reason = row.reason;
        EXPECT_EQ(pulls::rule_text(f), row.rule) << row.title << "|" << row.reason;
    }
}

TEST_F(FindingsViewTest, rules_are_remembered_once_forgotten_by_their_row_and_a_proposal_closes_the_box) {
    store::PrFinding dismissed = finding("F1", "not_problem", "minor");
    dismissed.reason = "it is generated";
    stored_review("full", true, {dismissed});
    auto view = FindingsView::create(app, db, ref);
    std::vector<repo::Notice> notices;
    auto seen = app.subscribe<repo::Notice>(view, [&](const repo::Notice& n) { notices.push_back(n); });
    // Runs one step and lets its work finish, so that steps do not overlap.
    auto act = [&](auto fn) {
        view.update(app, [&](FindingsView& v, auto& cx) { fn(v, cx); });
        app.run_until_idle();
    };

    // The empty entry leaves the box as `open_remember` filled it, with the rule made from title
    // and reason. The last entry types that same text again and must not add a second copy; the
    // spaces around `Second.` are trimmed.
    for (const char* typed : {"", "  Second.  ", "Third.", "Finding F1: it is generated"}) {
        act([&](FindingsView& v, auto& cx) {
            v.open_remember(cx, "F1");
            if (*typed) v.reply_text = typed;
            v.submit_ask(cx);
        });
    }
    EXPECT_EQ(view.read(app).remembered_rules(),
              (std::vector<std::string>{"Finding F1: it is generated", "Second.", "Third."}))
        << "a rule already remembered is not added again";
    EXPECT_EQ(notices.back().message, "Remembered: later reviews of this repository are told.");
    EXPECT_FALSE(view.read(app).ask);

    // Rules are addressed by their row, so 1 is `Second.` here. Rows move up after a removal,
    // which is why row 0 is forgotten twice further down to empty the list.
    act([](FindingsView& v, auto& cx) { v.forget_rule(cx, 1); });
    EXPECT_EQ(view.read(app).remembered_rules(), (std::vector<std::string>{"Finding F1: it is generated", "Third."}));
    act([](FindingsView& v, auto& cx) {
        v.forget_rule(cx, 0);
        v.forget_rule(cx, 0);
    });
    EXPECT_TRUE(view.read(app).remembered_rules().empty());
    // The key names the repository without a pull request number, so the rules hold for its other
    // pull requests too. Forgetting the last one stores an empty list.
    EXPECT_EQ(store::get_setting(db, "review.learned.127.0.0.1/octo/cat"), "[]");

    // A blank proposal keeps the box; a busy view keeps it and says to wait;
    // otherwise it runs under its label, and a failure keeps the box too.
    act([](FindingsView& v, auto& cx) {
        v.open_remember(cx, "F1");
        v.reply_text = "  ";
        v.propose_rule(cx);
    });
    EXPECT_TRUE(view.read(app).ask && pulls::ask_label(*view.read(app).ask) == "F1");
    notices.clear();
    act([](FindingsView& v, auto& cx) {
        v.reply_text = "Generated files keep their tabs.";
        // Set by hand to stand for a call under way. The proposal must neither start nor replace
        // this label; after the reset the same text goes through.
        v.status = "Replying";
        v.propose_rule(cx);
        EXPECT_TRUE(v.ask);
        EXPECT_EQ(v.status, "Replying");
        v.status.reset();
        v.propose_rule(cx);
        EXPECT_EQ(v.status, "Proposing the rule");
    });
    EXPECT_FALSE(view.read(app).status);
    // The warning comes from the busy view and the second notice from the failed call.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].kind, repo::Notice::Kind::Warning);
    EXPECT_EQ(notices[1].title, "GitHub") << "the fake has no repository to propose to";
    EXPECT_TRUE(view.read(app).ask && pulls::ask_label(*view.read(app).ask) == "F1");
    EXPECT_EQ(view.read(app).reply_text, "Generated files keep their tabs.");
    EXPECT_TRUE(view.read(app).remembered_rules().empty()) << "a proposal never remembers the rule here";

    // A rule the store refuses stays in the box too.
    auto refuse = [&](bool on) { qm_test::refuse_settings(db, on); };
    // The box is still open on F1 after the failed proposal, so the next step only changes its
    // text and submits it.
    notices.clear();
    refuse(true);
    act([](FindingsView& v, auto& cx) {
        v.reply_text = "Keep the tabs.";
        v.submit_ask(cx);
    });
    refuse(false);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, repo::Notice::Kind::Error);
    EXPECT_TRUE(view.read(app).ask);
    EXPECT_EQ(view.read(app).reply_text, "Keep the tabs.");
    EXPECT_TRUE(view.read(app).remembered_rules().empty());
}

TEST(FindingStatusText, a_decided_finding_says_who_decided_and_why) {
    struct Row {
        const char* status;
        const char* source;
        const char* by;
        const char* reason;
        const char* text;
    };
    // The text is the status, who decided, and the trimmed reason after a colon, if there is one.
    // A known name takes the place of the source, so the author's answer reads `by ann`, and
    // without a name `by the author`. An unknown status reads as open.
    for (const Row& row : {Row{"fixed", "agent", "", "", "Fixed by the agent's check"},
                           Row{"wont_fix", "me", "", "  later  ", "Won't fix by you: later"},
                           Row{"not_problem", "author", "ann", "", "Not a problem by ann"},
                           Row{"fixed", "author", "", "", "Fixed by the author"},
                           Row{"not_problem", "double_check", "", " \n", "Not a problem by the double-check"},
                           Row{"odd", "me", "", "", "Open by you"}}) {
        store::PrFinding f;
        f.status = row.status;
        f.status_source = row.source;
        f.status_by = row.by;
        f.reason = row.reason;
        EXPECT_EQ(pulls::status_text(f), row.text) << row.status << "/" << row.source;
    }
}

}  // namespace

// Old lines get a minus and the suggested ones a plus; with no suggestion the old lines get a
// space, as unchanged lines in a diff.
TEST(FindingCodeLines, the_code_is_removed_for_its_fix_or_shown_unchanged_without_one) {
    struct Case {
        const char* evidence;
        const char* suggested;
        std::vector<std::string> lines;
    };
    // Blank evidence gives no lines, even when there is a fix. Carriage returns and trailing blank
    // lines are dropped, but a blank line in the middle stays as a single space. Fences around the
    // suggestion are stripped while its indentation is kept, and a fence with nothing in it counts
    // as no suggestion, so `a();` stays unchanged.
    const Case cases[] = {
        {"", "fixed();", {}},
        {"  \n", "fixed();", {}},
        {"a();\nb();", "c();", {"-a();", "-b();", "+c();"}},
        {"a();\r\nb();\r\n\n\n", "", {" a();", " b();"}},
        {"a();", "```\n```", {" a();"}},
        {"a();", "\n~~~cpp\n\tc();\n~~~\n", {"-a();", "+\tc();"}},
        {"a();\n\nb();", "  ", {" a();", " ", " b();"}},
    };
    for (const Case& c : cases) {
        store::PrFinding f;
        f.evidence = c.evidence;
        f.suggested_code = c.suggested;
        EXPECT_EQ(pulls::finding_code_lines(f), c.lines) << c.evidence << " / " << c.suggested;
    }
}

// Covers the author's side of a round: an answered finding can be sent to an agent for a check,
// and the reply that the agent drafted can be edited in the box or posted as it is.
TEST_F(FindingsViewTest, the_agent_s_drafted_reply_is_posted_at_once_or_put_in_the_box_and_a_check_is_asked_once) {
    std::atomic<int> posted = 0;
    gh.on("POST", "/api/v3/repos/octo/cat/issues/5/comments", [&](const auto&) {
        ++posted;
        return FakeGitHub::json(201, R"({"id":12,"user":{"login":"Me"},"body":"x"})");
    });
    store::PrFinding answered = finding("F1", "fixed", "major");
    answered.status_source = "author";
    answered.status_by = "ann";
    // The three findings differ in one point each time: F1 was answered by the author, F2 was
    // answered and already has a claim, and F3 is open with no answer. Only F1 may ask for a
    // check.
    store::PrFinding judged = answered;
    judged.label = judged.key = "F2";
    judged.claim = "agree";
    judged.draft_reply = "You are right, thanks.";
    const std::int64_t id = stored_review("full", true, {answered, judged, finding("F3", "open", "minor")});
    // Stored before the view is made, so the view has it without a reload.
    ASSERT_TRUE(store::set_summary_comment_id(db, id, 77));

    auto view = FindingsView::create(app, db, ref);
    EXPECT_EQ(view.read(app).summary_comment_id, 77);
    // There is one prepared entry for each of the three findings, found by label.
    ASSERT_EQ(view.read(app).prepared.size(), 3u);
    EXPECT_EQ(view.read(app).prepared.at("F1").sections.front().text, "What goes wrong.");
    std::vector<pulls::FindingsEvent> events;
    auto seen = app.subscribe<pulls::FindingsEvent>(view, [&](const pulls::FindingsEvent& e) { events.push_back(e); });
    view.update(app, [](FindingsView& v, auto& cx) {
        v.check_claim(cx, "F1");
        v.check_claim(cx, "F2");
        v.check_claim(cx, "F3");
    });
    ASSERT_EQ(events.size(), 1u) << "only an answered finding no agent judged yet";
    const auto* asked = std::get_if<pulls::findings_event::CheckClaim>(&events[0]);
    ASSERT_TRUE(asked);
    // The event carries the store's id of the row and not the label, so whoever handles it can
    // find the finding without this view.
    EXPECT_EQ(asked->finding, store::findings_of_review(db, id).value()[0].id);

    view.update(app, [](FindingsView& v, auto& cx) { v.edit_drafted_reply(cx, "F2", "You are right, thanks."); });
    EXPECT_TRUE(view.read(app).ask && pulls::ask_label(*view.read(app).ask) == "F2");
    EXPECT_EQ(view.read(app).reply_text, "You are right, thanks.");
    EXPECT_FALSE(view.read(app).status) << "editing first sends nothing";

    // Dropped so that the search below sees what posting the reply causes and not the earlier
    // request for a check.
    events.clear();
    view.update(app, [](FindingsView& v, auto& cx) {
        v.post_drafted_reply(cx, "F2", "You are right, thanks.");
        EXPECT_EQ(v.status, "Replying");
    });
    app.run_until_idle();
    EXPECT_EQ(posted.load(), 1);
    // Index 1 is F2. With its draft gone from the store, the same reply is not offered a second
    // time.
    EXPECT_TRUE(store::findings_of_review(db, id).value()[1].draft_reply.empty()) << "a posted draft is gone";
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const pulls::FindingsEvent& e) {
        return std::holds_alternative<pulls::findings_event::Changed>(e);
    })) << "the reload after the reply says so";
}

TEST_F(FindingsViewTest, one_editor_at_a_time_names_its_finding_and_keeps_what_it_cannot_accept) {
    stored_review("full", true, {finding("F1", "open", "major"), finding("F2", "open", "minor")});
    auto view = FindingsView::create(app, db, ref);
    view.update(app, [](FindingsView& v, auto& cx) {
        v.start_reply(cx, "F2");
        v.reply_text = "Half a reply";
        // Opening a box replaces the one before it, text included. A text left behind would
        // otherwise be submitted for another finding or as another kind of answer.
        v.open_note(cx, "F1", std::string("not_problem"));
        ASSERT_TRUE(v.ask);
        EXPECT_TRUE(std::holds_alternative<pulls::finding_ask::Status>(*v.ask));
        EXPECT_EQ(pulls::ask_label(*v.ask), "F1");
        EXPECT_EQ(v.reply_text, "") << "the reply typed for F2 is gone";

        // The editor starts with the finding's own wording: the body goes into `reply_text`, while
        // the title has its own field, `edit_title`.
        v.edit_wording(cx, "F2");
        EXPECT_EQ(v.reply_text, "What goes wrong.");
        // A finding cannot lose its title, so the submission is not accepted and the editor stays
        // open for another try.
        v.edit_title = "  ";
        v.submit_ask(cx);
        EXPECT_TRUE(v.ask) << "a blank title keeps the editor";
        v.edit_title = " Finding two, reworded ";
        v.reply_text = "Clearer. ";
        v.submit_ask(cx);
        // The edit is not stored yet at this point. The box closes once the store has taken it, so
        // a refusal would not lose the text.
        EXPECT_TRUE(v.ask) << "the editor waits for the store";
    });
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).ask);
    view.update(app, [](FindingsView& v, auto& cx) {
        v.start_reply(cx, "F2");
        // F1 is judged while the box is open on F2, and the box closes all the same.
        v.judge(cx, "F1", "fixed");
    });
    app.run_until_idle();
    EXPECT_FALSE(view.read(app).ask) << "judging another finding answers the open editor";
    // Both texts were trimmed on the way to the store: the title lost the spaces around it and the
    // body the one at its end.
    const auto stored = store::findings_of_review(db, view.read(app).review->id).value();
    EXPECT_EQ(stored[1].title, "Finding two, reworded");
    EXPECT_EQ(stored[1].body, "Clearer.");

    // A status box names the status it will set on its button, so its label depends on the value
    // inside; the other kinds each have a fixed label.
    const std::pair<pulls::Ask, std::string> labels[] = {
        {pulls::finding_ask::Status{"F1", "not_problem"}, "Not a problem"},
        {pulls::finding_ask::Status{"F1", "wont_fix"}, "Won't fix"},
        {pulls::finding_ask::Reply{"F1"}, "Post reply"},
        {pulls::finding_ask::Remember{"F1"}, "Remember"},
        {pulls::finding_ask::Edit{"F1"}, "Save"},
    };
    for (const auto& [ask, label] : labels) EXPECT_EQ(pulls::ask_submit_label(ask), label);
}
