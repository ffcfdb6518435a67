/*
 * Runs the theme.* control methods as their callers do: JSON parameters go in, and the answer's
 * text, the stored appearance setting and the theme then active are compared. Calls take one of
 * two ways, straight into the method on the app's own loop, or from a second thread over the
 * control socket while the test thread keeps the app running. The preview and the saved choice
 * live in the app and its store, so the calls inside a test build on each other and their order is
 * part of what is tested.
 */
#include "workspace/app/theme_methods.h"

#include <future>

#include "control/client.h"
#include "control/server.h"
#include "theme/themes.h"
#include "workspace/app/tests/app_fixture.h"

namespace workspace {
namespace {

using base::Json;

class ThemeMethods : public testing::AppFixture {
protected:
    // call() hands the method name to call_theme_method itself; the calls over the socket reach
    // the methods through what is registered here, so the registration has to come before
    // over_socket is used.
    ThemeMethods() : AppFixture(2) {
        load();
        open_window();
        register_theme_methods(app);
    }

    // The answer's text, or "error: " and the message.
    std::string call(std::string_view method, const Json& params = Json::object()) {
        // A call that ends without any result is turned into a failed Result, so it reads "error:
        // the method never answered" and the comparison in the test fails with clear words.
        return text_of(app.block_on(call_theme_method(method, params, app))
                           .value_or(base::fail(base::Error("the method never answered"))));
    }
    // Folds success and failure into one string so tests can compare both with one check. The
    // "text" key is looked up only after the answer is known to be an object that has it; other
    // shapes come back as their whole JSON for the failure message.
    static std::string text_of(const base::Result<Json>& result) {
        if (!result) return "error: " + result.error().with_causes();
        if (!result->is_object() || !result->contains("text"))
            return "not a text answer: " + base::to_json_text(*result);
        return (*result)["text"].get<std::string>();
    }

    // The calls over the program's control socket, one connection, in order.
    std::vector<std::string> over_socket(const std::vector<std::pair<std::string, Json>>& calls) {
        // The first use starts the server and later uses in the same test share it. A failed start
        // is only recorded, since ASSERT cannot return from a function with a result; the text of
        // the client's own failure then becomes the answer.
        if (!serving) {
            auto started = control::start_control_server(data.path() / "control.pipe", app, data.path());
            EXPECT_TRUE(started) << started.error().with_causes();
            serving = true;
        }
        // The client waits for each answer, and the answers come from the app that this thread
        // drives, so the client needs a thread of its own: on this one, both sides would wait for
        // each other. The calls are copied into the lambda.
        auto future = std::async(std::launch::async, [this, calls] {
            std::vector<std::string> out;
            auto client = control::open_client(data.path() / "control.pipe");
            // One entry instead of one per call, which is why tests check the number of answers
            // before they index into them.
            if (!client) return std::vector<std::string>{client.error().with_causes()};
            for (const auto& [method, params] : calls)
                out.push_back(text_of(control::control_call(*client, method, params)));
            return out;
        });
        // A wait of zero seconds only asks whether the client is done, so the app's loop is not
        // held up. After this, get() returns at once.
        app.run_until([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return future.get();
    }

    std::string preview_color(std::string_view key) {
        const auto& value = theme::Themes::active_theme(app)->colors.get(key);
        return value.value_or("<none>");
    }

    bool serving = false;
};

// Carries its own name, so an import with a blank name has one to fall back on.
constexpr std::string_view night_owl = R"({"name": "Night Owl", "type": "dark",
    "colors": {"editor.background": "#011627", "terminal.ansiRed": "#ef5350"}})";

// Takes themes through preview, save, use, delete and import over one connection. Each answer
// rests on the calls before it: save keeps what the preview showed, and Deep Sea is deleted only
// after System has been chosen.
TEST_F(ThemeMethods, an_agent_designs_saves_and_switches_themes_over_the_control_socket) {
    // The odd parameters are deliberate: null stands for no parameters, "  Deep Sea " and " System
    // " must lose their outer spaces, and a name of spaces only counts as none, so the import
    // takes the name in the file.
    auto answers = over_socket({
        {"theme.discard", Json::object()},
        {"theme.preview", {{"changes", {{"colors", {{"background", "#102030"}}}}}}},
        {"theme.get", nullptr},
        {"theme.save", {{"name", "  Deep Sea "}}},
        {"theme.list", Json::object()},
        {"theme.use", {{"name", " System "}}},
        {"theme.delete", {{"name", "Deep Sea"}}},
        {"theme.import", {{"text", std::string(night_owl)}, {"name", "   "}}},
    });
    // If the connection failed there is a single answer holding the reason, and front() prints it.
    ASSERT_EQ(answers.size(), 8u) << answers.front();
    EXPECT_EQ(answers[0], "There was no preview.");
    EXPECT_EQ(answers[1],
              "Shown now (1 change on Modern Dark). Ask the user how it looks; theme_save keeps it, theme_discard "
              "drops it.");
    // The answer has three parts in order: a sentence on the preview, the theme as JSON after a
    // blank line, and the colour guide at the very end.
    EXPECT_TRUE(
        answers[2].starts_with("A preview is shown (not saved yet), made from Modern Dark\n\n{\n  \"is_default\""))
        << answers[2].substr(0, 200);
    EXPECT_NE(answers[2].find("\"background\": \"#102030\""), std::string::npos);
    EXPECT_TRUE(answers[2].ends_with(theme_color_guide));
    EXPECT_EQ(answers[3],
              "Saved as \u201cDeep Sea\u201d and in use. The user can pick it, or another, in Settings \u2192 "
              "Appearance \u2192 Theme.");
    // The leading newline ties the match to the start of a line, so the name must open its own
    // entry.
    EXPECT_NE(answers[4].find("\nDeep Sea: dark, the user's (in use)"), std::string::npos) << answers[4];
    // The list was asked for after the save, which ended the preview.
    EXPECT_EQ(answers[4].find("A preview is shown"), std::string::npos);
    EXPECT_TRUE(answers[4].starts_with("system: follows the system (Modern Light or Modern Dark)\n"));
    EXPECT_EQ(answers[5], "Quillmarch now uses System.");
    EXPECT_EQ(answers[6], "Deleted \u201cDeep Sea\u201d.");
    EXPECT_EQ(answers[7],
              "Imported as \u201cNight Owl\u201d (dark) and in use. theme_preview can adjust it; theme_save keeps the "
              "changes.");
    // The import came last, so its choice has replaced the System choice made two calls earlier.
    EXPECT_EQ(stored(appearance_key), R"({"theme":"Night Owl"})");
    EXPECT_EQ(theme::Themes::active_theme(app)->name, "Night Owl");
}

// Starts from a preview with a red border, sends calls that must all be refused, and then checks
// that the border is still shown and that nothing was stored.
TEST_F(ThemeMethods, refusals_name_the_argument_and_leave_the_preview_in_place) {
    ASSERT_EQ(call("theme.preview", {{"changes", {{"colors", {{"border", "#ff0000"}}}}}}).substr(0, 9), "Shown now");
    // The parameters are JSON text so that wrong types can be written down and printed on failure.
    // The cases also fix how names are matched: "modern dark" fails on its case, and "Modern Dark
    // " given as `from` fails on its trailing space. When several keys are sent, the message names
    // just the bad ones, as with no.such.key beside a valid ring.
    struct Case {
        const char* method;
        const char* params;
        std::string error;
    } cases[] = {
        {"theme.save", "{}", "give the theme's `name`"},
        {"theme.use", R"({"name": "   "})", "give the theme's `name`"},
        {"theme.delete", R"({"name": 3})", "give the theme's `name`"},
        {"theme.use", R"({"name": "modern dark"})", "no theme `modern dark` (theme_list shows them)"},
        {"theme.delete", R"({"name": "Modern Dark"})", "`Modern Dark` is not one of your themes"},
        {"theme.save", R"({"name": "Modern Light"})",
         "`Modern Light` is one of Quillmarch's own themes: save under another name"},
        {"theme.import", R"({"name": "x"})", "give the theme file's JSON as `text`"},
        {"theme.preview", R"({"from": "Modern Dark "})", "no theme `Modern Dark ` (theme_list shows them)"},
        {"theme.preview", R"({"changes": 3})", R"(`changes` is part of a theme: an object such as {"colors": {...}})"},
        {"theme.preview", R"({"changes": {"font.size": 20}})",
         R"(`font.size` is not part of a theme: put colors under "colors" and the editor's under "highlight")"},
        {"theme.preview", R"({"changes": {"mode": "Light"}})", R"(`mode` is "light" or "dark")"},
        {"theme.preview", R"({"changes": {"colors": {"no.such.key": "#ffffff", "ring": "#ffffff"}}})",
         "no such token: colors.no.such.key (theme_get lists them all)"},
        {"theme.preview", R"({"changes": {"highlight": {"syntax": {"keywords": {"color": "#ffffff"}}}}})",
         "no such token: highlight.syntax.keywords (theme_get lists them all)"},
        {"theme.preview", R"({"changes": {"colors": {"background": "dusk", "ring": "#12"}}})",
         "not colors: colors.background = dusk, colors.ring = #12 (use #rrggbb or #rrggbbaa)"},
        {"theme.preview", R"({"changes": {"terminal": "red"}})",
         R"(`terminal` is colors by name: {"red": "#e06c75", ...})"},
        {"theme.preview", R"({"changes": {"terminal": {"pink": "#ffffff"}}})",
         "no terminal color `pink`: black, red, green, yellow, blue, magenta, cyan, white, bright_black, bright_red, "
         "bright_green, bright_yellow, bright_blue, bright_magenta, bright_cyan, bright_white"},
    };
    std::vector<std::pair<std::string, Json>> calls;
    for (const auto& c : cases) calls.emplace_back(c.method, Json::parse(c.params));
    auto answers = over_socket(calls);
    ASSERT_EQ(answers.size(), std::size(cases));
    // Answers come back in the order of the calls, so one index serves both. The "error: " that
    // text_of puts in front is added here and left out of the table.
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], "error: " + cases[i].error) << cases[i].method << " " << cases[i].params;
    // A type the theme reader refuses fails with the reader's own words.
    EXPECT_TRUE(call("theme.preview", {{"changes", {{"colors", {{"background", 7}}}}}}).starts_with("error: "));
    EXPECT_EQ(preview_color("border"), "#ff0000");
    // Showing a preview does not write the appearance setting; no theme was saved or chosen in
    // this test.
    EXPECT_EQ(stored(appearance_key), std::nullopt);
}

TEST_F(ThemeMethods, previews_count_their_changes_and_build_on_each_other_unless_started_again) {
    // The number counts the entries of the call itself, not what has gathered in the preview:
    // background and border give 2 although background was already set. Terminal colours and an
    // empty group add nothing, and a new name adds 1. The space after "1 change " keeps "1
    // changes" from passing.
    struct Case {
        const char* changes;
        const char* counted;
    } counts[] = {
        {"null", "0 changes"},
        {R"({"colors": {"background": "#101010"}})", "1 change "},
        {R"({"colors": {"background": "#101010", "border": "#202020"}})", "2 changes"},
        {R"({"terminal": {"red": "#ff0000"}})", "0 changes"},
        {R"({"colors": {}, "name": "Tide"})", "1 change "},
    };
    for (const auto& c : counts) {
        std::string answer = call("theme.preview", {{"changes", Json::parse(c.changes)}});
        // The bracket is part of the search, so "0 changes" cannot match the end of a larger
        // number such as 10.
        EXPECT_NE(answer.find(std::string("(") + c.counted), std::string::npos) << c.changes << ": " << answer;
    }
    // The last one renamed the preview but answers with the base's name.
    EXPECT_EQ(theme::Themes::active_theme(app)->name, "Tide");

    // Drops the preview named Tide, so that the next two calls start from the chosen theme. The
    // second of them gives no `from` and therefore builds on the first, and both colours show.
    call("theme.discard");
    call("theme.preview", {{"changes", {{"colors", {{"background", "#111111"}}}}}});
    call("theme.preview", {{"changes", {{"colors", {{"foreground", "#eeeeee"}}}}}});
    EXPECT_EQ(preview_color("background"), "#111111");
    EXPECT_EQ(preview_color("foreground"), "#eeeeee");

    const std::string own_background = theme::Themes::find(app, "Modern Dark")->colors.get("background").value_or("");
    // Naming a theme in `from` starts again from it. The second call therefore loses the #111111
    // of the first, and the theme's own background returns.
    call("theme.preview", {{"from", "Modern Dark"}, {"changes", {{"colors", {{"background", "#111111"}}}}}});
    call("theme.preview", {{"from", "Modern Dark"}, {"changes", {{"colors", {{"foreground", "#eeeeee"}}}}}});
    EXPECT_EQ(preview_color("background"), own_background);
    EXPECT_EQ(preview_color("foreground"), "#eeeeee");

    // Null clears the theme's own colour; a light mode gives a light theme.
    call("theme.preview", {{"changes", {{"colors", {{"background", nullptr}}}, {"mode", "light"}}}});
    EXPECT_EQ(preview_color("background"), "<none>");
    EXPECT_FALSE(theme::Themes::active_theme(app)->is_dark());

    // A known syntax entry takes its own fields; the editor's colours go by the guide's names.
    EXPECT_TRUE(call("theme.preview", {{"changes", Json::parse(R"({"highlight": {"editor.background": "#000000",
        "syntax": {"keyword": {"font_style": "italic"}}}})")}})
                    .starts_with("Shown now (2 changes"));
}

TEST_F(ThemeMethods, terminal_colours_are_laid_over_the_base_and_shown_by_theme_get) {
    call("theme.preview", {{"changes", {{"terminal", {{"red", "#ff0000"}, {"blue", "#0000ff"}}}}}});
    call("theme.preview", {{"changes", {{"terminal", {{"red", nullptr}, {"green", "#00ff00"}}}}}});
    auto terminal = theme::Themes::terminal_colors(app);
    ASSERT_TRUE(terminal);
    Json shown = terminal->to_json();
    // The null sent for red in the second call took nothing away: the red of the first call is
    // still there, unlike a null under "colors", which clears the token. Six-digit colours come
    // back with full opacity added, #ff0000 as #ff0000ff.
    EXPECT_EQ(shown["red"], "#ff0000ff");
    EXPECT_EQ(shown["green"], "#00ff00ff");
    EXPECT_EQ(shown["blue"], "#0000ffff");
    std::string got = call("theme.get");
    EXPECT_NE(got.find("\"terminal\": {"), std::string::npos);
    EXPECT_NE(got.find("\"red\": \"#ff0000ff\""), std::string::npos);

    // The kept theme carries the previewed palette under its new name.
    EXPECT_TRUE(call("theme.save", {{"name", "Signal"}}).starts_with("Saved as"));
    EXPECT_EQ(theme::Themes::terminal_colors_of(app, "Signal"), terminal);
    // Saving ended the preview, so there is nothing left to drop.
    EXPECT_EQ(call("theme.discard"), "There was no preview.");
}

TEST_F(ThemeMethods, deleting_the_chosen_theme_goes_back_to_the_system_choice) {
    ASSERT_TRUE(call("theme.preview", {{"changes", {{"colors", {{"ring", "#ff00ff"}}}}}}).starts_with("Shown"));
    ASSERT_TRUE(call("theme.save", {{"name", "Mine"}}).starts_with("Saved"));
    // The first save ended the preview, so this one keeps the active theme under a second name.
    // Saving also chooses the theme, which leaves Mine saved but not chosen.
    ASSERT_TRUE(call("theme.save", {{"name", "Other"}}).starts_with("Saved"));
    // Deleting a theme that is not chosen keeps the choice and a preview shown.
    call("theme.preview", {{"changes", {{"colors", {{"ring", "#00ff00"}}}}}});
    EXPECT_EQ(call("theme.delete", {{"name", "Mine"}}), "Deleted \u201cMine\u201d.");
    EXPECT_EQ(stored(appearance_key), R"({"theme":"Other"})");
    EXPECT_EQ(preview_color("ring"), "#00ff00");
    EXPECT_EQ(call("theme.delete", {{"name", "Other"}}), "Deleted \u201cOther\u201d.");
    // The system choice is stored as a plain JSON string, a named theme as an object with a
    // "theme" key.
    EXPECT_EQ(stored(appearance_key), R"("system")");
    // Deleting the chosen theme also dropped the preview that had outlived the first delete.
    EXPECT_EQ(call("theme.discard"), "There was no preview.");
    std::string list = call("theme.list");
    EXPECT_TRUE(list.starts_with("system: follows the system (Modern Light or Modern Dark) (in use)\n")) << list;
    // The search begins at the end of the first line, so only the system entry may be marked as in
    // use.
    EXPECT_EQ(list.find(" (in use)", list.find('\n')), std::string::npos) << list;
}

}  // namespace
}  // namespace workspace
