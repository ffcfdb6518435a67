/*
 * Drives dropdown menus, context menus and popovers through a test window with real clicks, hovers
 * and key presses, then reads the drawn frame to see what is open, highlighted, focused and where
 * it lies. Every test installs the themes and the keymap before the window is made, as the arrow,
 * Enter and Escape keys work through bindings. Menus are filled by builder functions that run at
 * opening, so the tests count builds and log picks in locals captured by reference. Those locals
 * must outlive the window that uses them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/icons.h"

#include "kit/menu.h"
#include "kit/tests/overlay_fixture.h"

namespace kit::tests {
namespace {

using gui::px;

// An action for the menu tests. The same type is bound to a key, attached to a menu item and
// handled by an element, which ties the three together.
struct SaveAll {
    static constexpr std::string_view action_name = "test::SaveAll";
    static constexpr std::string_view action_description = "Save every file.";
};

bool highlighted(const gui::testing::TestWindow& w, std::string_view id) { return w.get(id).element->selected; }

// Whether the popover's trigger has the keyboard.
bool trigger_focused(gui::testing::TestWindow& w, std::string_view popover) {
    // A popover's root holds its trigger as first child. Children are indices into the frame's
    // node list, not pointers, so they are looked up in the current frame.
    const gui::FrameNode& root = w.get(popover);
    const gui::FrameNode& trigger = w.frame().nodes[std::size_t(root.children.at(0))];
    return trigger.interactivity()->focus->is_focused(w.window());
}

// Sends the whole gesture at one point, beginning with a move so that the pointer is there before
// the button goes down. The draw at the end puts the opened menu into the frame that callers
// inspect.
void right_click(gui::testing::TestWindow& w, QPointF at) {
    w.window().dispatch_mouse_move({at, std::nullopt, {}});
    w.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
    w.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
    w.draw();
}

// The state behind a sample menu: how often it was built, whether Delete may be picked, and what
// was picked. Its callbacks keep a pointer to this object, so it must stay in place while a menu
// lives.
struct Files {
    int builds = 0;
    bool can_delete = false;
    std::vector<std::string> log;

    PopupMenu fill(PopupMenu menu) {
        // can_delete is read here, once per build, so an open menu shows the value from the moment
        // it opened.
        ++builds;
        auto note = [this](std::string what) {
            return [this, what](gui::Window&, runtime::App&) { log.push_back(what); };
        };
        return std::move(menu)
            .label("Files")
            .item({.label = "Open", .id = "open", .on_click = note("open")})
            .separator()
            .item({.label = "Delete", .id = "delete", .disabled = !can_delete, .on_click = note("delete")})
            .item({.label = "Rename", .id = "rename", .on_click = note("rename")});
    }
};

TEST(DropdownMenu, IsBuiltAtEachOpeningAndKeepsItsItemsWhileOpen) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    Files files;
    auto view = make_view(app, [&](gui::Window& w) {
        runtime::App& app = w.app();
        return gui::div()
            .size_full()
            .flex_col()
            .child(gui::div().id("elsewhere").h(px(30)).bg(Qt::gray))
            .child(gui::div().child(dropdown_menu(
                "file-menu", gui::div().id("file-button").w(px(80)).h(px(24)).bg(Qt::gray).child("File"),
                [&](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) { return files.fill(std::move(menu)); },
                w, app)));
    });
    gui::testing::TestWindow w(app, view, {600, 400});
    EXPECT_FALSE(w.exists("open"));
    EXPECT_EQ(files.builds, 0);  // nothing is built while closed

    w.click("file-button");
    ASSERT_TRUE(w.visible("open"));
    EXPECT_EQ(files.builds, 1);
    // The menu hangs below its button with the left edges in line; the tolerance leaves room for
    // the frame's border.
    EXPECT_GE(w.bounds("popup-menu").top(), w.bounds("file-button").bottom());
    EXPECT_NEAR(w.bounds("popup-menu").left(), w.bounds("file-button").left(), 1.5);
    EXPECT_FALSE(w.enabled("delete"));

    // A change while open does not reach the open menu.
    files.can_delete = true;
    // Forces the view to render again while the menu is open. The builder must not run a second
    // time, so Delete stays disabled although the flag is now true.
    app.notify(view.entity_id());
    w.draw();
    EXPECT_FALSE(w.enabled("delete"));
    EXPECT_EQ(files.builds, 1);

    // A click elsewhere closes; the next opening shows the change.
    w.click("elsewhere");
    EXPECT_FALSE(w.exists("open"));
    w.click("file-button");
    EXPECT_EQ(files.builds, 2);
    EXPECT_TRUE(w.enabled("delete"));

    // A click on the trigger of an open menu closes it for good.
    w.click("file-button");
    EXPECT_FALSE(w.exists("open"));
    // One more frame would reveal a menu that the same click had closed and then opened again. The
    // unchanged build count confirms that it was not.
    w.draw();
    EXPECT_FALSE(w.exists("open"));
    EXPECT_EQ(files.builds, 2);
    EXPECT_TRUE(files.log.empty());
}

TEST(DropdownMenu, KeysSkipWhatCannotBePickedEnterPicksAndEscapeGivesTheFocusBack) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    Files files;
    auto view = make_view(app, [&](gui::Window& w) {
        runtime::App& app = w.app();
        return gui::div().child(dropdown_menu(
            "file-menu", gui::div().id("file-button").w(px(80)).h(px(24)).bg(Qt::gray),
            [&](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) { return files.fill(std::move(menu)); }, w,
            app));
    });
    gui::testing::TestWindow w(app, view, {600, 400});
    // The rows are a heading, Open, a separator, Delete (disabled) and Rename, so the keys have
    // just two stops: Open and Rename.
    w.click("file-button");
    w.press("down");
    EXPECT_TRUE(highlighted(w, "open"));  // past the heading
    w.press("down");
    EXPECT_TRUE(highlighted(w, "rename"));  // past the separator and the disabled item
    w.press("down");
    EXPECT_TRUE(highlighted(w, "open"));  // round to the top
    w.press("up");
    EXPECT_TRUE(highlighted(w, "rename"));
    w.press("enter");
    EXPECT_EQ(files.log, std::vector<std::string>{"rename"});
    EXPECT_FALSE(w.exists("open"));
    // The trigger's focus is checked after another frame, once the closed menu is gone from the
    // window.
    w.draw();
    EXPECT_TRUE(trigger_focused(w, "file-menu"));

    // Opens again to leave by Escape with an item highlighted: the log must not grow, as a
    // highlight alone is no pick.
    w.click("file-button");
    w.press("down");
    w.press("escape");
    EXPECT_FALSE(w.exists("open"));
    w.draw();
    EXPECT_TRUE(trigger_focused(w, "file-menu"));
    EXPECT_EQ(files.log, std::vector<std::string>{"rename"});
    w.press("enter");  // the menu is gone: nothing is picked
    EXPECT_EQ(files.log, std::vector<std::string>{"rename"});
}

TEST(DropdownMenu, SubmenusOpenByKeyAndPointerAndAPickClosesTheChain) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    // Comes after install_keymap, which sets the global keymap that this call extends; the other
    // order would lose the binding. The menu finds the shortcut shown beside its item through this
    // binding.
    app.update_global<gui::Keymap>(
        [](gui::Keymap& k) { k.add_bindings({*gui::KeyBinding::make("ctrl-s", gui::AnyAction(SaveAll{}))}); });
    use_builtin_icons();
    std::vector<std::string> log;
    int saves = 0;
    int recent_builds = 0;
    auto view = make_view(app, [&](gui::Window& w) {
        runtime::App& app = w.app();
        auto pick = [&log](std::string what) {
            return [&log, what](gui::Window&, runtime::App&) { log.push_back(what); };
        };
        // The handler for SaveAll sits on an ancestor of the menu, while the item carries just the
        // action. A pick therefore counts only if the action travels up from the menu's place in
        // the tree.
        return gui::div()
            .size_full()
            .on_action<SaveAll>([&](const SaveAll&, gui::Window&, runtime::App&) { ++saves; })
            .child(dropdown_menu(
                "file-menu", gui::div().id("file-button").w(px(80)).h(px(24)).bg(Qt::gray),
                [&, pick](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) {
                    return std::move(menu)
                        .item({.label = "Save all", .id = "save", .checked = true, .action = gui::AnyAction(SaveAll{})})
                        .submenu(
                            "Recent",
                            [&, pick](PopupMenu sub, gui::Window&, runtime::Context<PopupMenu>&) {
                                // Counted apart from the parent menu, to show that a submenu's
                                // contents are built when it opens and not along with its parent.
                                ++recent_builds;
                                return std::move(sub)
                                    .item({.label = "a.txt", .id = "recent-a", .on_click = pick("a")})
                                    .item({.label = "b.txt", .id = "recent-b", .on_click = pick("b")});
                            },
                            QString("icons/clock.svg"), "recent");
                },
                w, app));
    });
    gui::testing::TestWindow w(app, view, {600, 400});
    w.click("file-button");
    EXPECT_NE(w.text("save").find("Ctrl+S"), std::string::npos);
    EXPECT_EQ(w.get("save").element->checked, std::optional<bool>(true));
    EXPECT_EQ(recent_builds, 0);

    // The first Down lands on Save all, the second on Recent, and Right opens its submenu with the
    // first row highlighted.
    w.press("down down right");
    ASSERT_TRUE(w.visible("recent-a"));
    EXPECT_EQ(recent_builds, 1);
    EXPECT_TRUE(highlighted(w, "recent-a"));
    EXPECT_GE(w.bounds("recent-a").left(), w.bounds("recent").right());
    w.press("down");
    EXPECT_TRUE(highlighted(w, "recent-b"));
    EXPECT_TRUE(highlighted(w, "recent"));  // the parent keeps its row
    w.press("left");
    EXPECT_FALSE(w.exists("recent-a"));
    w.press("up");  // the keyboard is back in the parent
    EXPECT_TRUE(highlighted(w, "save"));
    // Save is highlighted at this point, so one Down reaches Recent and Right opens the submenu
    // again for Escape to close.
    w.press("down right");
    w.press("escape");  // Escape closes the submenu only
    EXPECT_FALSE(w.exists("recent-a"));
    EXPECT_TRUE(w.exists("save"));

    // The pointer opens a submenu by resting on its row, and closes it on another.
    w.hover("recent");
    EXPECT_TRUE(w.visible("recent-b"));
    w.hover("save");
    EXPECT_FALSE(w.exists("recent-b"));
    w.hover("recent");
    // A pick inside the submenu closes both levels, so neither its own rows nor those of the
    // parent may remain.
    w.click("recent-b");
    EXPECT_EQ(log, std::vector<std::string>{"b"});
    EXPECT_FALSE(w.exists("recent-b"));
    EXPECT_FALSE(w.exists("save"));

    // An item with an action dispatches it from where the menu was.
    w.click("file-button");
    w.click("save");
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(w.exists("save"));
}

TEST(DropdownMenu, ASubmenuWithNoRoomOnTheRightOpensOnTheLeftOfItsMenu) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    auto view = make_view(app, [&](gui::Window& w) {
        // justify_end pushes the 24-pixel button against the right edge, from 576 to 600. The menu
        // thus hangs at the edge too and leaves its submenu no room on the right.
        return gui::div().size_full().flex_row().justify_end().child(dropdown_menu(
            "more-menu", gui::div().id("more-button").w(px(24)).h(px(24)).bg(Qt::gray),
            [](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) {
                return std::move(menu)
                    .item({.label = "Install an APK", .id = "install"})
                    .submenu(
                        "Launch an app",
                        [](PopupMenu sub, gui::Window&, runtime::Context<PopupMenu>&) {
                            return std::move(sub).item({.label = "com.example.app", .id = "launch-0"});
                        },
                        std::nullopt, "launch");
            },
            w, w.app()));
    });
    gui::testing::TestWindow w(app, view, {600, 400});
    w.click("more-button");
    // Resting on the row is enough to open the submenu; no click is needed.
    w.hover("launch");
    ASSERT_TRUE(w.visible("launch-0"));
    EXPECT_LE(w.bounds("launch-0").right(), w.bounds("launch").left()) << "beside its menu, not over it";
    EXPECT_NEAR(w.bounds("launch-0").top(), w.bounds("launch").top(), 1.5) << "level with its row";
    w.click("launch-0");
    EXPECT_FALSE(w.exists("install"));
}

TEST(ContextMenu, OpensAtThePointerAndClosesOnAClickElsewhere) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    Files files;
    // Delete is enabled here, unlike in the dropdown tests, so two presses of Down stop at it
    // instead of passing on to Rename.
    files.can_delete = true;
    auto view = make_view(app, [&](gui::Window& w) {
        runtime::App& app = w.app();
        return gui::div()
            .size_full()
            .flex_col()
            .child(gui::div().id("toolbar").h(px(40)).bg(Qt::gray))
            .child(context_menu(
                "file-list", gui::div().id("rows").w(px(400)).h(px(300)).bg(Qt::white),
                [&](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) { return files.fill(std::move(menu)); },
                w, app));
    });
    gui::testing::TestWindow w(app, view, {600, 360});
    w.click("rows");  // a left click opens nothing
    EXPECT_FALSE(w.exists("open"));
    right_click(w, {120, 90});
    ASSERT_TRUE(w.visible("open"));
    EXPECT_NEAR(w.bounds("popup-menu").left(), 121, 1.5);  // inside the frame's border
    EXPECT_NEAR(w.bounds("popup-menu").top(), 91, 1.5);
    w.press("down down");
    EXPECT_TRUE(highlighted(w, "delete"));

    w.click("toolbar");
    EXPECT_FALSE(w.exists("open"));

    // Near the bottom edge the menu opens above the pointer.
    right_click(w, {300, 330});
    ASSERT_TRUE(w.visible("open"));
    // The window is 360 tall and the click is at 330, which leaves 30 pixels below: less than the
    // menu needs, so its bottom must end at the pointer or higher.
    EXPECT_LE(w.bounds("popup-menu").bottom(), 330);
    w.click("delete");
    EXPECT_EQ(files.log, std::vector<std::string>{"delete"});
    EXPECT_FALSE(w.exists("open"));
}

TEST(DropdownMenu, ALongMenuScrollsToTheHighlightedItem) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    auto view = make_view(app, [&](gui::Window& w) {
        return gui::div().child(dropdown_menu(
            "models", gui::div().id("models-button").w(px(80)).h(px(24)).bg(Qt::gray),
            [](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) {
                // item also works on a named menu and adds to it in place, which lets a loop fill
                // it; the menu is then moved out as the result.
                for (int i = 0; i < 60; ++i)
                    menu.item({.label = "Model " + std::to_string(i), .id = "model-" + std::to_string(i)});
                return std::move(menu).max_height(30);
            },
            w, w.app()));
    });
    gui::testing::TestWindow w(app, view, {600, 800});
    w.click("models-button");
    // The limit is in rem: 30 x 16 = 480 pixels. The window is 800 tall, so it is the menu's own
    // limit that holds here, not the window's.
    EXPECT_FLOAT_EQ(float(w.bounds("popup-menu").height()), 30 * 16);
    EXPECT_FALSE(w.visible("model-59"));
    w.press("up");  // round to the last
    EXPECT_TRUE(highlighted(w, "model-59"));
    EXPECT_TRUE(w.visible("model-59"));
    // Being visible could mean that a part of the row shows; this demands that the row's lower
    // edge lies inside the menu.
    EXPECT_LE(w.bounds("model-59").bottom(), w.bounds("popup-menu").bottom());
}

// Rows `height` pixels tall whose right click opens a menu of `entries` items.
auto rows_with_a_menu(runtime::TestApp& app, int entries, float height) {
    // The counts are captured by value, since the view renders long after this function has
    // returned.
    return make_view(app, [entries, height](gui::Window& w) {
        return gui::div().size_full().child(context_menu(
            "rows", gui::div().id("rows").w(px(500)).h(px(height)).bg(Qt::white),
            [entries](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) {
                for (int i = 0; i < entries; ++i)
                    menu.item({.label = "Entry " + std::to_string(i), .id = "entry-" + std::to_string(i)});
                return menu;
            },
            w, w.app()));
    });
}

TEST(ContextMenu, AMenuTallerThanTheWindowFitsInsideItAndScrolls) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    gui::testing::TestWindow w(app, rows_with_a_menu(app, 12, 600), {500, 300});
    // The margin is given in rem and converted at 16 pixels each. The menu must leave that much
    // free both above and below, hence twice the margin in the height check.
    const float margin = PopupMenu::edge_margin_rem * 16;
    // Reads the bounds anew at each call, so it can be used again after the window has changed
    // size. It takes the window's current height and a phrase for the failure message.
    auto fits = [&](float height, const char* where) {
        const QRectF menu = w.bounds("popup-menu");
        EXPECT_GE(menu.top(), 0) << where;
        EXPECT_LE(menu.bottom(), height) << where;
        EXPECT_LE(menu.height(), height - 2 * margin) << where;
    };
    // One point near the top and one near the bottom, so the menu is tried where it would open
    // downwards and where it would open upwards.
    for (QPointF at : {QPointF(100, 20), QPointF(100, 280)}) {
        right_click(w, at);
        ASSERT_TRUE(w.exists("entry-0"));
        fits(300, "opened in a window too small for it");
        if (const char* out = std::getenv("QM_SCREENSHOTS"))
            w.screenshot().save(QString(out) + "/menu_in_a_small_window_" + QString::number(at.y()) + ".png");
        // The last entry starts out of sight, which proves that the menu really scrolls and that
        // the key press below has something to do.
        EXPECT_FALSE(w.visible("entry-11"));
        w.press("up");  // round to the last, which scrolls into view
        EXPECT_TRUE(w.visible("entry-11"));
        EXPECT_LE(w.bounds("entry-11").bottom(), w.bounds("popup-menu").bottom());
        w.press("escape");
        EXPECT_FALSE(w.exists("entry-0"));
    }

    // The window shrinks under an open menu.
    w.resize({500, 600});
    right_click(w, {100, 20});
    EXPECT_TRUE(w.visible("entry-11")) << "all of it fits a tall window";
    // The menu stays open across the resize: no new right click follows, so the fit must come from
    // laying out the open menu again.
    w.resize({500, 200});
    fits(200, "after the window shrank");
}

// A long menu that the window has room for shows every item, inside the
// window wherever it opens.
TEST(ContextMenu, AMenuThatFitsTheWindowShowsWhole) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    gui::testing::TestWindow w(app, rows_with_a_menu(app, 28, 900), {500, 900});
    // The middle point is the hard one: the menu is over 480 pixels tall, but at 450 there are
    // just 450 above and 450 below. It fits only if it is shifted along the pointer instead of
    // hung from it.
    for (QPointF at : {QPointF(100, 20), QPointF(100, 450), QPointF(100, 880)}) {
        SCOPED_TRACE(at.y());
        right_click(w, at);
        const QRectF menu = w.bounds("popup-menu");
        EXPECT_GT(menu.height(), 30 * 16) << "taller than a menu used to be held to";
        EXPECT_GE(menu.top(), 0);
        EXPECT_LE(menu.bottom(), 900);
        EXPECT_LE(w.bounds("entry-27").bottom(), menu.bottom()) << "the last item shows whole";
        // Closes the menu before the next point is tried, so that each round measures a fresh
        // opening.
        w.press("escape");
    }
}

// Whether any text drawn inside the element was cut with an ellipsis.
bool cut_short(const gui::testing::TestWindow& w, std::string_view id) {
    // Walks the element's subtree with an explicit stack of node indices. The starting index comes
    // from pointer arithmetic, which holds because get returns a reference into the same node list
    // of the frame.
    std::vector<int> open = {int(&w.get(id) - w.frame().nodes.data())};
    while (!open.empty()) {
        const gui::FrameNode& node = w.frame().nodes[std::size_t(open.back())];
        open.pop_back();
        // Nodes without text have no shaped text, so that is checked first. One elided text
        // anywhere below settles the answer.
        if (node.shaped && node.shaped->is_elided()) return true;
        open.insert(open.end(), node.children.begin(), node.children.end());
    }
    return false;
}

// A menu is as wide as its longest item, whatever hangs it (a narrow
// button, the pointer's point, a row of the menu), and only a window too
// narrow for it cuts its items short.
TEST(Menus, AreAsWideAsTheirLongestItemUpToTheWindow) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    use_builtin_icons();
    const std::string longest = "Continue with another agent in a new chat of this workspace";
    // Both the dropdown and the context menu use this one builder, so any difference in width
    // would come from how they are hung. It holds its own copy of the long label.
    auto fill = [longest](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) {
        return std::move(menu)
            .item({.label = "Always allowed for this workspace", .id = "allowed", .checked = true})
            .item({.label = longest, .id = "longest"})
            .submenu(
                "Width",
                [longest](PopupMenu sub, gui::Window&, runtime::Context<PopupMenu>&) {
                    return std::move(sub).item({.label = "Wide: " + longest, .id = "wide"});
                },
                std::nullopt, "width");
    };
    auto view = make_view(app, [&](gui::Window& w) {
        runtime::App& app = w.app();
        return gui::div()
            .size_full()
            .flex_col()
            .child(gui::div().child(
                dropdown_menu("more", gui::div().id("more-button").w(px(20)).h(px(20)).bg(Qt::gray), fill, w, app)))
            .child(context_menu("area", gui::div().id("area").w(px(300)).h(px(200)).bg(Qt::white), fill, w, app));
    });
    // The first width has room for the longest item, the second does not. Both windows draw the
    // same view, so nothing but the width differs.
    for (const float width : {1400.0f, 360.0f}) {
        SCOPED_TRACE(width);
        gui::testing::TestWindow w(app, view, {width, 400});
        const bool room = width > 1000;
        w.click("more-button");
        ASSERT_TRUE(w.visible("longest"));
        // Works in both directions: at 1400 no text may be cut, and at 360 some text must be.
        EXPECT_EQ(cut_short(w, "popup-menu"), !room);
        EXPECT_LE(w.bounds("popup-menu").right(), width);
        // With room, the menu must be wider than 24 x 16 = 384 pixels. In the narrow window it
        // must still use most of the 360 instead of shrinking to its 20-pixel button.
        EXPECT_GT(w.bounds("popup-menu").width(), room ? 24 * 16 : 300);
        w.hover("width");
        ASSERT_TRUE(w.visible("wide"));
        // Saves pictures for looking at when the environment variable is set; getenv gives null
        // otherwise and the step is skipped.
        if (const char* dir = std::getenv("QM_GUI_SCREENSHOT_DIR"))
            w.screenshot().save(QString(dir) + "/menu-" + QString::number(int(width)) + ".png");
        if (room) {
            EXPECT_FALSE(cut_short(w, "wide"));
        }
        // The submenu is open as well, and Escape closes one level at a time, so it takes two
        // presses to clear both.
        w.press("escape");
        w.press("escape");
        w.draw();
        // The area begins at the left edge and is 300 wide, so the click is at x = 150. In the
        // narrow window that leaves 210 pixels to the right, and the menu has to move left to stay
        // inside.
        right_click(w, w.bounds("area").center());
        ASSERT_TRUE(w.visible("allowed"));
        EXPECT_EQ(cut_short(w, "popup-menu"), !room);
        EXPECT_LE(w.bounds("popup-menu").right(), width);
        w.press("escape");
    }
}

TEST(Popover, OpensOnItsTriggerKeepsClicksInsideAndClosesByEscapeOrItsState) {
    runtime::TestApp app;
    install_themes(app);
    install_keymap(app);
    int trigger_clicks = 0;
    auto view = make_view(app, [&](gui::Window& w) {
        // The padding puts the trigger at 300 to 380. A card hung from its right edge extends to
        // the left, and the free space there lets it keep that place without being pushed.
        return gui::div().size_full().pl(px(300)).child(Popover{
            .id = "popover:branch",
            .trigger = gui::div()
                           .id("branch-button")
                           .w(px(80))
                           .h(px(24))
                           .bg(Qt::gray)
                           .on_click([&](const gui::ClickEvent&, gui::Window&, runtime::App&) { ++trigger_clicks; }),
            .anchor = Anchor::TopRight,
            .gap = 8.0f,
            .content = [](PopoverState&, gui::Window&, runtime::Context<PopoverState>& cx) {
                // The button's handler holds a weak reference, so it does not keep the popover's
                // state alive. An update on a state that is gone has nothing to close, and its
                // result is dropped.
                auto self = cx.weak_entity();
                return gui::div()
                    .id("branch-card")
                    .w(px(150))
                    .h(px(60))
                    .child(gui::div().id("done").size(px(20)).bg(Qt::gray).on_click(
                        [self](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                            (void)self.update(app,
                                              [](PopoverState& s, runtime::Context<PopoverState>& c) { s.close(c); });
                        }));
            }}.render(w, w.app()));
    });
    gui::testing::TestWindow w(app, view, {600, 400});
    w.click("branch-button");
    ASSERT_TRUE(w.visible("branch-card"));
    // The trigger's own click handler runs as well as the opening; the popover does not swallow
    // it.
    EXPECT_EQ(trigger_clicks, 1);
    // Against the trigger's right edge, 8 px below it, in the kit's frame.
    const QRectF frame = w.frame().nodes[std::size_t(w.get("branch-card").parent)].bounds;
    // The measured frame is the card's parent node, since the kit wraps the content in a frame of
    // its own. Its right edge meets the trigger's, and the gap of 8 is measured to the frame, not
    // to the card.
    EXPECT_FLOAT_EQ(float(frame.right()), float(w.bounds("branch-button").right()));
    EXPECT_FLOAT_EQ(float(frame.top()), float(w.bounds("branch-button").bottom()) + 8);

    w.click("branch-card");  // a click inside neither closes it nor reaches the trigger
    EXPECT_TRUE(w.exists("branch-card"));
    EXPECT_EQ(trigger_clicks, 1);
    w.press("escape");
    EXPECT_FALSE(w.exists("branch-card"));
    w.draw();
    EXPECT_TRUE(trigger_focused(w, "popover:branch"));

    // Opens it once more to try the other way out: the content closes the popover through its
    // state, without a key or a click outside.
    w.click("branch-button");
    w.click("done");
    EXPECT_FALSE(w.exists("branch-card"));
}

}  // namespace
}  // namespace kit::tests
