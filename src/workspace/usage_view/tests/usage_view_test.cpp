/*
 * Drives the usage view through a fake app and a test window, with readers made in the test in
 * place of real session files. The fixture builds a view from two callbacks, one that yields the
 * data and one that stands for the price download, and starts a refresh. The tests then click or
 * call the view's methods, redraw, and check element ids, labels and the view's state. The last
 * test needs no window and checks the choice of rate-limit warning alone.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "agent/connection/supported_agents.h"
#include "gui/testing/test_window.h"
#include "runtime/test_app.h"
#include "workspace/usage_view/usage_render.h"
#include "workspace/usage_view/usage_view.h"

namespace workspace::usage_view {
namespace {

using namespace std::chrono;

// Makes the smallest useful data: one Codex record of 1200 input tokens, and every supported agent
// listed with only "claude" marked installed. Each call builds a new object, so a test can copy it
// and change the copy.
std::shared_ptr<const UsageData> sample_data() {
    auto data = std::make_shared<UsageData>();
    data->today = UsageDate{year(2025), month(3), day(31)};
    data->prices_fetched_at = 1795362341890;
    for (const agent::SupportedAgent& row : agent::supported_agents())
        data->agents.push_back({.agent = &row, .folder = std::nullopt, .installed = row.id == "claude"});
    UsageRecord record;
    record.agent_id = "codex";
    record.model = "gpt-5";
    record.day = data->today;
    record.input_tokens = 1200;
    record.estimate = 0.25;
    record.session = std::make_shared<const std::string>("codex:1");
    data->records.push_back(record);
    return data;
}

struct Fixture {
    runtime::TestApp app;
    std::atomic<int> downloads{0};
    // While this stays false, each price download reports failure, which the first test relies on.
    bool download_result = false;

    runtime::Entity<UsageView> view(std::function<LoadedUsage(agent::UsageProgress&)> read = {}) {
        if (!read) read = [](agent::UsageProgress&) { return LoadedUsage{.data = sample_data(), .read_at_ms = 0}; };
        auto made = app.new_entity<UsageView>([&] {
            // The price callback keeps a pointer to the fixture, so the fixture must outlive the
            // view. The reader is moved out here, so this factory can serve only one view.
            return UsageView(UsageViewSources{.read = std::move(read), .update_prices = [this] {
                                                  ++downloads;
                                                  return download_result;
                                              }});
        });
        made.update(app, [](UsageView& v, UsageView::Cx& cx) { v.refresh(cx); });
        return made;
    }
};

TEST(UsageViewState, PriceUpdateRunsOnceAndShowsItsFailureUntilTheNextClick) {
    Fixture f;
    auto view = f.view();
    gui::testing::TestWindow w(f.app, view, {900, 900});
    w.click("usage-explain");
    ASSERT_TRUE(w.exists("usage-update-prices"));
    // Both calls fall in one update, so the second arrives while the first download is still under
    // way and must be ignored; the count below stays at 1.
    view.update(f.app, [](UsageView& v, UsageView::Cx& cx) {
        v.start_price_update(cx);
        v.start_price_update(cx);
    });
    w.draw();
    EXPECT_EQ(f.downloads.load(), 1);
    EXPECT_TRUE(w.exists("usage-price-failed"));
    EXPECT_EQ(w.text("usage-price-failed"), "Could not download the price list; the one you had is kept.");
    view.update(f.app, [](UsageView& v, UsageView::Cx& cx) { v.start_price_update(cx); });
    // Only foreground work runs here. The new attempt has therefore cleared the old failure but
    // has not yet finished; finishing would set the flag again, as this download fails too.
    f.app.run_foreground_until_idle();
    EXPECT_FALSE(view.read(f.app).price_update_failed) << "a new attempt hides the last failure";
    w.draw();
    EXPECT_EQ(f.downloads.load(), 2);
}

TEST(UsageViewState, ProgressCountsTheFilesReadDuringASlowLoad) {
    runtime::TestApp app;
    auto view = app.new_entity<UsageView>([] {
        return UsageView(UsageViewSources{
            .read = [](agent::UsageProgress&) { return LoadedUsage{.data = sample_data(), .read_at_ms = 0}; },
            .update_prices = {}});
    });
    gui::testing::TestWindow w(app, view, {900, 700});
    // Nothing has been refreshed yet, so there is no file total to show and the text has no
    // numbers.
    EXPECT_EQ(w.text("usage-reading-files"), "Looking for them");
    // The read stays queued on the background executor while the reader's
    // counters move and the ticker redraws.
    view.update(app, [](UsageView& v, UsageView::Cx& cx) { v.refresh(cx); });
    app.run_foreground_until_idle();
    // A copy of the shared pointer, so the counters can still be compared after the view lets go
    // of its own when the read ends.
    const auto progress = view.read(app).progress;
    ASSERT_TRUE(progress);
    progress->total = 1532;
    progress->done = 120;
    // Moving the clock by one redraw interval fires the ticker. Running only the foreground
    // afterwards keeps the read unfinished, so the counts set above reach the text.
    app.fake_clock().advance(read_redraw);
    app.run_foreground_until_idle();
    EXPECT_EQ(w.text("usage-reading-files"), "120 of 1,532 files \u00b7 the first time takes longest");
    view.update(app, [](UsageView& v, UsageView::Cx& cx) { v.refresh(cx); });
    EXPECT_EQ(view.read(app).progress, progress) << "a second refresh starts no second read";
    w.draw();
    EXPECT_TRUE(w.exists("usage-table"));
    EXPECT_FALSE(view.read(app).progress);
    // Only the start is compared, because the time that follows depends on the local zone.
    EXPECT_EQ(w.text("usage-read-at").rfind("Read at ", 0), 0u);
}

TEST(UsageViewState, AgentRowsOpenTheirDetailAndRowsShowTheirFigures) {
    Fixture f;
    auto view = f.view();
    gui::testing::TestWindow w(f.app, view, {900, 1000});
    // Row ids carry the kind of row and its key, with strings in quotes, so the tests must spell
    // them exactly.
    ASSERT_TRUE(w.exists("usage-line-Agent(\"codex\")"));
    EXPECT_FALSE(w.exists("usage-detail-codex"));
    w.click("usage-line-Agent(\"codex\")");
    EXPECT_TRUE(w.exists("usage-detail-codex"));
    // The label follows from the sample record: 1200 tokens shorten to 1.2k, and its one session
    // string counts as one session.
    EXPECT_EQ(w.get("usage-line-Agent(\"codex\")").element->label, "Codex: 1.2k tokens, 1 session");
    // Claude has no record but is installed, so it still has a row. Opening its detail closes the
    // one that was open.
    w.click("usage-line-Agent(\"claude\")");
    EXPECT_FALSE(w.exists("usage-detail-codex"));
    EXPECT_TRUE(w.exists("usage-detail-claude"));
    view.update(f.app, [](UsageView& v, UsageView::Cx& cx) { v.set_grouping(UsageGrouping::ByModel, cx); });
    w.draw();
    EXPECT_TRUE(w.exists("usage-share-header"));
    EXPECT_TRUE(w.exists("usage-line-Model(\"codex\", \"gpt-5\")"));
}

TEST(UsageViewState, RowsBeyondEightWaitForShowMoreAndSelectionsRedrawFromTheSameData) {
    Fixture f;
    auto nine = std::make_shared<UsageData>(*sample_data());
    // Nine agents (the installed Claude Code among them) and nine models.
    for (int i = 0; i < 7; ++i) {
        // Each copy keeps the model and changes only the agent. Seven copies, Codex and the
        // installed Claude give nine agent rows, one more than the eight shown at first.
        UsageRecord record = nine->records.front();
        record.agent_id = "agent-" + std::to_string(i);
        nine->records.push_back(record);
    }
    // Model rows are keyed by agent and model. Eight agents with gpt-5 plus Codex with gpt-5-mini
    // make nine; Claude adds none, having no record.
    UsageRecord mini = nine->records.front();
    mini.model = "gpt-5-mini";
    nine->records.push_back(mini);
    std::shared_ptr<const UsageData> data = nine;
    int reads = 0;
    auto view = f.view([&](agent::UsageProgress&) {
        ++reads;
        return LoadedUsage{.data = data, .read_at_ms = 0};
    });
    gui::testing::TestWindow w(f.app, view, {900, 1400});
    EXPECT_EQ(w.text("usage-show-all"), "Show 1 more");
    w.click("usage-show-all");
    EXPECT_FALSE(w.exists("usage-show-all"));
    const auto sums = view.update(f.app, [](UsageView& v, UsageView::Cx&) { return v.sums(); });
    // The pointer moves from bar 2 to bar 3, but the leave of bar 2 comes last. A leave may clear
    // the hover only if its own bar is still the hovered one.
    view.update(f.app, [](UsageView& v, UsageView::Cx& cx) {
        v.hover_bar(2, true, cx);
        v.hover_bar(3, true, cx);
        v.hover_bar(2, false, cx);
    });
    EXPECT_EQ(view.read(f.app).hovered_bar, 3u) << "a late leave of the bar left before changes nothing";
    EXPECT_EQ(view.update(f.app, [](UsageView& v, UsageView::Cx&) { return v.sums(); }), sums)
        << "the same data, grouping and range reuse the sums";
    w.click("usage-range");
    // Picking another period must also drop the hovered bar, since its index belonged to the bars
    // of the old period.
    w.click("usage-range-0");
    EXPECT_EQ(view.read(f.app).range, UsageRange::Last7Days);
    EXPECT_EQ(w.text("usage-range"), "Period: Last 7 days");
    EXPECT_FALSE(view.read(f.app).hovered_bar);
    // A new grouping folds the list back to eight rows, so the button removed by the earlier click
    // returns.
    view.update(f.app, [](UsageView& v, UsageView::Cx& cx) { v.set_grouping(UsageGrouping::ByModel, cx); });
    w.draw();
    EXPECT_EQ(w.text("usage-show-all"), "Show 1 more");
    EXPECT_EQ(reads, 1) << "only the refresh reads the files";
}

TEST(UsageViewState, PlaceRowsNameTheirPlace) {
    Fixture f;
    auto places = std::make_shared<UsageData>(*sample_data());
    places->workspaces[3] = {.name = "shop", .colour = 1};
    // Covers each kind of place. Id 99 is not in the workspace map, so it reads as removed; "/"
    // has no last part to show and appears whole, while "/srv/site" is cut to "site".
    const std::vector<UsageWorkspace> where = {UsageInWorkspace{3},      UsageInWorkspace{99}, UsageFolder{"/"},
                                               UsageFolder{"/srv/site"}, UsageTemporary{},     UsageNotRecorded{}};
    places->records.clear();
    for (const UsageWorkspace& place : where) {
        UsageRecord record = sample_data()->records.front();
        record.workspace = place;
        places->records.push_back(record);
    }
    std::shared_ptr<const UsageData> data = places;
    auto view = f.view([data](agent::UsageProgress&) { return LoadedUsage{.data = data, .read_at_ms = 0}; });
    view.update(f.app, [](UsageView& v, UsageView::Cx& cx) { v.set_grouping(UsageGrouping::ByWorkspace, cx); });
    gui::testing::TestWindow w(f.app, view, {900, 1000});
    const std::pair<const char*, const char*> labels[] = {
        {"usage-line-Place(Workspace(3))", "shop"},
        {"usage-line-Place(Workspace(99))", "A removed workspace"},
        {"usage-line-Place(Folder(\"/\"))", "/"},
        {"usage-line-Place(Folder(\"/srv/site\"))", "site"},
        {"usage-line-Place(Temporary)", "Temporary folders"},
        {"usage-line-Place(Unknown)", "Folder not recorded"},
    };
    // Each place got exactly one copy of the sample record, so the figures are the same in every
    // row and only the name differs.
    for (const auto& [id, label] : labels) {
        ASSERT_TRUE(w.exists(id)) << id;
        EXPECT_EQ(w.get(id).element->label, std::string(label) + ": 1.2k tokens, 1 session") << id;
    }
    EXPECT_EQ(w.tooltip_of("usage-line-Place(Temporary)"), "Scratch work in the system's temporary folders, together.");
}

TEST(UsageLimitWarning, TheWindowClosestToItsLimitWins) {
    // No reset time is given, so every expected text ends in the same words.
    const auto window = [](std::string label, std::optional<float> used, agent::RateLevel level) {
        return agent::RateWindow{.label = std::move(label), .used = used, .resets_at = std::nullopt, .level = level};
    };
    using L = agent::RateLevel;
    struct Case {
        const char* name;
        AgentRateLimits limits;
        std::optional<std::string> text;
    };
    // The share needed for a warning is 0.7, that value included. In the second case the 0.95
    // window loses to the one without a share, because a warning level alone ranks as 1.0.
    const std::vector<Case> cases = {
        {"two at 0.9: the later",
         {{"Claude Code", {window("5h", 0.9f, L::Normal)}}, {"Codex", {window("week", 0.9f, L::Normal)}}},
         "Codex has used 90% of its weekly \u00b7 reset time not reported"},
        {"a warning without a share counts as full",
         {{"Claude Code", {window("5h", 0.95f, L::Normal), window("7d", std::nullopt, L::Warning)}}},
         "Claude Code is close to its 7-day window \u00b7 reset time not reported"},
        {"reached",
         {{"Codex", {window("5h", 1.0f, L::Exhausted)}}},
         "Codex has reached its 5-hour window \u00b7 reset time not reported"},
        {"0.7 qualifies",
         {{"Codex", {window("5h", 0.7f, L::Normal)}}},
         "Codex has used 70% of its 5-hour window \u00b7 reset time not reported"},
        {"below 0.7", {{"Codex", {window("5h", 0.69f, L::Normal)}}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto warning = limit_warning(c.limits, 0);
        // Stops the test when only one of the two is present, so both can be dereferenced below.
        ASSERT_EQ(warning.has_value(), c.text.has_value()) << c.name;
        if (warning) {
            EXPECT_EQ(warning->text, *c.text) << c.name;
        }
    }
}

}  // namespace
}  // namespace workspace::usage_view
