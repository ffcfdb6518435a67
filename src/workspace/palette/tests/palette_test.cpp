/*
 * Drives the palette as a user would, through its action, typing, keys and clicks, and reads the
 * result from the drawn elements. The first test stays below the dialog and checks the filter
 * alone against a real catalogue. The others open the palette, settle, and compare rows, dialog
 * count or the effect of the chosen entry. Input is followed by settle before anything is read,
 * since filtering and choosing finish later than the key press.
 */
#include "workspace/palette/palette.h"

#include <cstdlib>

#include "kit/icons.h"
#include "kit/theme.h"
#include "workspace/operations/tests/root_fixture.h"
#include "workspace/palette/catalogue.h"
#include "workspace/palette/filter.h"
#include "workspace/root/actions.h"

namespace workspace::palette {
namespace {

// The titles the index lists for a typed text, "Group/Title" each.
std::vector<std::string> listed(const PaletteCatalogue& catalogue, std::string_view typed) {
    std::vector<std::string> out;
    // The temporary index is gone before the loop body runs. That does no harm, because filter
    // returns its groups by value and they hold positions only.
    for (const ListedGroup& g : PaletteIndex(catalogue).filter(typed))
        for (std::size_t e : g.entries)
            out.push_back(std::string(catalogue[g.group].name) + "/" + catalogue[g.group].entries[e].title);
    return out;
}

bool has(const std::vector<std::string>& list, std::string_view item) {
    return std::ranges::find(list, item) != list.end();
}

class Palette : public ops_testing::RootTest {
protected:
    Palette() {
        a = folder_workspace("api");
        open_window();
        act([&](Workspace& ws, auto& cx) { ws.show_workspace(a, w(), cx); });
    }
    PaletteCatalogue catalogue() {
        PaletteCatalogue built;
        with_root([&](Workspace& ws, auto& cx) { built = build_catalogue(ws, cx.app()); });
        return built;
    }
    // Goes through the action and not open_palette, so the window's handling of that action is
    // tested too.
    void open() {
        w().dispatch_action(ToggleCommandPalette{});
        settle();
    }
    // Pending work runs first and the draw follows; in the other order the elements would still
    // show the list from before the search or the choice.
    void settle() {
        app.run_until_idle();
        window->draw();
    }
    // The rows drawn, "picker-row-<n>" in order, by text.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        // Stops at the first number that is not drawn, so rows() gives the rows up to a gap. A
        // row's text includes its key hint, if it has one.
        for (std::size_t i = 0; window->exists("picker-row-" + std::to_string(i)); ++i)
            out.push_back(window->text("picker-row-" + std::to_string(i)));
        return out;
    }
    std::int64_t a = 0;
};

TEST_F(Palette, the_filter_takes_the_trimmed_lower_cased_text_as_one_piece_of_a_title_or_a_search_word) {
    const PaletteCatalogue all = catalogue();
    struct Case {
        std::string_view typed;
        std::string_view finds;
        std::string_view misses;
    };
    // "github", "pr" and "cheat sheet" do not occur in the titles they find, so those cases pass
    // only through the search words. "chat new" has both words of a title in the wrong order and
    // must not match it.
    const Case cases[] = {
        {"  CHEAT SHEET ", "General/Keyboard shortcuts", "General/New chat"},
        {"cheat sheet", "General/Keyboard shortcuts", ""},
        {"\u3000cheat sheet\t", "General/Keyboard shortcuts", ""},  // Unicode white space
        {"new chat", "General/New chat", "General/Keyboard shortcuts"},
        {"chat new", "", "General/New chat"},
        {"github", "Views/Show Reviews", ""},
        {"pr", "Views/Show Reviews", ""},
        {"format json", "Commands/Indent the JSON file in front two spaces a level.", ""},
        {"\u00c9", "", "General/New chat"},  // lower-cased as Unicode text, and found nowhere
    };
    for (const Case& c : cases) {
        const auto found = listed(all, c.typed);
        // The empty() tests let a case leave out one of the two checks.
        EXPECT_TRUE(c.finds.empty() || has(found, c.finds)) << c.typed;
        EXPECT_TRUE(c.misses.empty() || !has(found, c.misses)) << c.typed;
    }
    EXPECT_TRUE(listed(all, "chat new").empty());
    // A blank text lists everything in the catalogue's order.
    const auto everything = listed(all, " ");
    // Stops here on an empty list, since front() below needs an element.
    ASSERT_FALSE(everything.empty());
    EXPECT_EQ(everything.front(), "General/New chat");
    EXPECT_EQ(everything.size(), [&] {
        std::size_t n = 0;
        for (const auto& g : all) n += g.entries.size();
        return n;
    }());
    EXPECT_EQ(lower_text("\u00c9T\u00c9 Caf\u00c9"), "\u00e9t\u00e9 caf\u00e9");
}

// Covers both meanings of Escape: with text in the field it clears the text and the dialog stays,
// and with an empty field it closes the dialog.
TEST_F(Palette, opens_from_its_action_types_moves_round_and_closes_on_the_second_escape) {
    open();
    ASSERT_EQ(w().dialog_count(), 1u);
    ASSERT_TRUE(window->exists(dialog_id));
    EXPECT_EQ(window->text("picker-section-0"), "General");
    auto first = rows();
    ASSERT_GT(first.size(), 5u);
    EXPECT_EQ(first.front(), "New chat");

    window->type("cheat sheet");
    settle();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Keyboard shortcuts"}));
    window->press("escape");  // empties the field
    settle();
    EXPECT_EQ(w().dialog_count(), 1u);
    EXPECT_EQ(rows().front(), "New chat");
    window->press("escape");
    settle();
    EXPECT_EQ(w().dialog_count(), 0u);
}

TEST_F(Palette, up_and_down_go_round_the_listed_entries_and_enter_runs_the_chosen_one_after_closing) {
    open();
    window->type("appearance");
    settle();
    const auto shown = rows();
    ASSERT_EQ(shown,
              (std::vector<std::string>{"Use system appearance", "Use light appearance", "Use dark appearance"}));
    EXPECT_EQ(window->text("picker-section-0"), "Appearance") << "a group shows only with a listed entry";
    EXPECT_FALSE(window->exists("picker-section-1"));
    // Round from the first to the last and back, then one on: without
    // going round this would end on the last.
    window->press("up");
    window->press("down");
    window->press("down");
    window->press("enter");
    settle();
    EXPECT_EQ(w().dialog_count(), 0u);
    // With the rows numbered 0 to 2, the selection goes 0, 2, 0, 1, and row 1 is the light
    // appearance. Stopping at the ends would give 0, 0, 1, 2 and choose the dark one.
    EXPECT_EQ(kit::active_theme(app).mode, theme::Mode::Light);
}

TEST_F(Palette, no_results_found_and_enter_then_runs_nothing) {
    open();
    window->type("zzzz nothing");
    settle();
    EXPECT_EQ(window->text("picker-empty"), "No results found.");
    EXPECT_TRUE(rows().empty());
    window->press("enter");
    settle();
    // Enter with no row to choose must leave the palette open, so that the user can correct the
    // text.
    EXPECT_EQ(w().dialog_count(), 1u);
}

TEST_F(Palette, a_click_chooses_its_row_and_a_workspace_entry_switches_after_the_palette_closed) {
    const std::int64_t other = folder_workspace("web");
    // The folder is added after the window opened, so the window's list is read again from the
    // store; otherwise the palette would have no "Open web".
    act([&](Workspace& ws, auto& cx) {
        ws.workspaces = *load_workspace_list(store());
        (void)cx;
    });
    open();
    window->type("open web");
    settle();
    ASSERT_EQ(rows(), (std::vector<std::string>{"Open web"}));
    window->click("picker-row-0");
    settle();
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_EQ(view().current, other);
}

TEST_F(Palette, its_size_follows_the_window_and_a_key_hint_shows_only_for_a_bound_action) {
    app.update_global<gui::Keymap>([](gui::Keymap& k, runtime::App&) {
        // One action is bound in the context the palette asks about and the other only in
        // "Terminal", so the second must show no hint.
        k.add_bindings({*gui::KeyBinding::make("ctrl-n", gui::AnyAction(NewSession{}), "Workspace"),
                        *gui::KeyBinding::make("ctrl-shift-k", gui::AnyAction(ShowShortcuts{}), "Terminal")});
    });
    open();
    const auto rem = w().rem_size();
    EXPECT_DOUBLE_EQ(window->bounds(dialog_id).width(), 42.5 * rem);  // 1200 px wide
    EXPECT_LE(window->bounds("picker-list").height(), std::min(0.6 * 800, 28.75 * rem) + 0.01);
    // Now the viewport decides both sizes: 500 − 32 = 468 px wide and 0.6 × 400 = 240 px for the
    // list.
    window->resize({500, 400});
    settle();
    EXPECT_DOUBLE_EQ(window->bounds(dialog_id).width(), 500 - 32);
    EXPECT_NEAR(window->bounds("picker-list").height(), 0.6 * 400, 0.01) << "the whole list is taller";

    // The title and the hint are separate elements, and their texts are joined without a space.
    EXPECT_EQ(window->text("picker-row-0"), "New chatCtrl+N");
    window->type("keyboard");
    settle();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Keyboard shortcuts"})) << "bound elsewhere only: no hint";
}

// QM_SCREENSHOTS=<folder> keeps a picture of each state for a person to
// look at.
TEST_F(Palette, draws_the_selected_row_in_the_lists_colour_in_both_themes) {
    // Without the variable no picture is written, but the colour checks still run.
    const char* shots = std::getenv("QM_SCREENSHOTS");
    kit::use_builtin_icons();
    app.update_global<gui::Keymap>([](gui::Keymap& k, runtime::App&) {
        k.add_bindings({*gui::KeyBinding::make("ctrl-n", gui::AnyAction(NewSession{}), "Workspace"),
                        *gui::KeyBinding::make("ctrl-e", gui::AnyAction(SwitchWorkspace{}), "Workspace")});
    });
    for (bool dark : {false, true}) {
        // The theme is changed before the palette opens, so each round draws it in the new colours
        // from the start.
        kit::tests::install_themes(app, dark);
        w().redraw();
        open();
        const auto shot = [&](std::string_view name) {
            if (!shots) return;
            const QString file = QString("%1/palette-%2-%3.png")
                                     .arg(QString::fromUtf8(shots), QString(dark ? "dark" : "light"),
                                          QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
            window->screenshot().save(file);
        };
        shot("open");
        window->type("show");
        settle();
        // Moves the selection from the first row to the second, which is why picker-row-1 is
        // examined below.
        window->press("down");
        settle();
        shot("typed");
        const auto* row = window->find("picker-row-1");
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->style().background);
        EXPECT_EQ(row->style().background->color, kit::color(app, "list.active.background")) << dark;
        // Adds to the text already there, which makes "showzzz" and leaves no rows.
        window->type("zzz");
        settle();
        shot("none");
        // Closes the dialog directly, because Escape would first only clear the typed text. The
        // next round must start without a dialog.
        w().close_top_dialog();
        settle();
    }
}

}  // namespace
}  // namespace workspace::palette
