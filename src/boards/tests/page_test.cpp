// The board's page in a real engine: Debian's Chromium, headless, driven
// over its debugging pipe, against the real server.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "artifact_server/tests/page_driver.h"
#include "page_steps.h"
#include "test_support/file_size_limit.h"
#include "test_support/temp_dir.h"

namespace boards {
namespace {
using namespace testing;

TEST(BoardPage, two_pages_share_notes_merge_an_agents_write_undo_it_and_copy_between_them) {
    if (::access(artifacts::testing::chromium, X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    BoardServer board;
    qm_test::TempDir profile;
    const std::vector<std::string> steps = two_page_steps();
    const auto lines = artifacts::testing::drive("http://" + board.served.host() + "/?app=1", steps, profile.path(),
                                                 [&](std::size_t n) { between_steps(board, n); });
    expect_two_pages(lines, steps, board);
}

// What a window's close asks the page, right after each note and well
// within the save delay: every note is in board.json before the page says
// it is saved.
TEST(BoardPage, a_close_asked_right_after_each_note_finds_every_note_in_the_file) {
    if (::access(artifacts::testing::chromium, X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    BoardServer board;
    qm_test::TempDir profile;
    std::vector<std::string> steps = {ready};
    for (int i = 0; i < 20; ++i)
        steps.push_back("(async () => { board.model.add([{type: 'sticky', x: " + std::to_string(i * 220) +
                        ", y: 0, w: 200, h: 200, text: 'note" + std::to_string(i) +
                        "'}]); await window.quillmarchSettle(); return 'settled'; })()");
    const auto lines = artifacts::testing::drive("http://" + board.served.host() + "/?app=1", steps, profile.path());
    ASSERT_EQ(lines.size(), steps.size()) << ::testing::PrintToString(lines);
    const std::string saved = read_file(board.site() / "board.json");
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(saved.find("\"note" + std::to_string(i) + "\""), std::string::npos) << i << ": " << saved;
    int told_saved = 0;
    for (const BoardMessage& message : board.messages_for(std::chrono::milliseconds(500)))
        if (const base::Json* settled = base::json_member(message.body, "settled"))
            told_saved += base::json_bool(*settled, "saved").value_or(false) ? 1 : 0;
    EXPECT_EQ(told_saved, 20);
}

// The server's write of the board is refused as a full disk refuses it (a
// cap on the size of the files this process writes, the page's browser
// being another process): the board keeps its "Not saved" mark after the
// toast, through the top bar drawn again, and drops it once a save goes
// through with room again. Each step that acts first waits for the file the
// test writes once the cap is set or lifted.
TEST(BoardPage, a_refused_save_leaves_a_not_saved_mark_until_a_save_goes_through) {
    if (::access(artifacts::testing::chromium, X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    BoardServer board;
    qm_test::TempDir profile;
    std::optional<qm_test::FileSizeLimit> full;
    const std::string marked = "!!document.getElementById('board-unsaved')";
    const auto after = [](const std::string& flag, const std::string& word) {
        return when("window.flags && window.flags['" + flag + "']",
                    "(board.model.add([{type: 'sticky', x: 0, y: 0, w: 200, h: 200, text: '" + word + "'}]), true)");
    };
    const std::string watch_flags =
        "(() => { window.flags = {}; const look = (f) => fetch('/' + f + '.txt').then(r => { if (r.ok)"
        " window.flags[f] = true; else setTimeout(() => look(f), 50); }, () => setTimeout(() => look(f), 50));"
        " look('full'); look('room'); return " +
        marked + "; })()";
    const std::vector<std::string> steps = {
        ready,
        watch_flags,
        after("full", "typed on a full disk"),
        when("board.model.failing",
             "[" + marked + ", [...document.querySelectorAll('.toast')].map(t => t.textContent).join(' ')]"),
        // The toast goes; the top bar is drawn again by a tool change.
        "(() => { document.querySelectorAll('.toast').forEach(t => t.remove()); board.model.setTool('comment');"
        " board.model.setTool('select'); return " +
            marked + "; })()",
        after("room", "room again"),
        when("!board.model.failing && !board.model.unsaved && !board.model.saving", marked),
    };
    const auto flag = [&](const char* name) { std::ofstream(board.site() / (std::string(name) + ".txt")) << "1"; };
    const auto lines = artifacts::testing::drive(
        "http://" + board.served.host() + "/?app=1", steps, profile.path(), [&](std::size_t n) {
            if (n == 2) {
                flag("full");
                // The board as it is now fits; a note more does not.
                std::error_code ec;
                const std::uintmax_t now = fs::file_size(board.site() / "board.json", ec);
                full.emplace(ec ? 16 : std::max<std::uintmax_t>(now, 16));
                ASSERT_TRUE(full->set());
            }
            if (n == 5) {
                full.reset();
                flag("room");
            }
        });
    full.reset();
    ASSERT_EQ(lines.size(), steps.size()) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], "false");
    EXPECT_TRUE(lines[3].starts_with("[true,")) << "marked once the save was refused: " << lines[3];
    EXPECT_NE(lines[3].find("File too large"), std::string::npos) << "the disk's refusal is told: " << lines[3];
    EXPECT_EQ(lines[4], "true") << "still marked with the toast gone and the bar drawn again";
    EXPECT_EQ(lines[6], "false") << "the mark goes once a save went through";
    const std::string saved = read_file(board.site() / "board.json");
    EXPECT_NE(saved.find("typed on a full disk"), std::string::npos) << saved;
    EXPECT_NE(saved.find("room again"), std::string::npos) << saved;
}

// Words typed into a note reach the program as they are typed, while the
// typing goes on and before any save has them: an ending that can ask the
// page nothing more still finds them.
TEST(BoardPage, words_being_typed_are_handed_over_before_the_typing_ends) {
    if (::access(artifacts::testing::chromium, X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    BoardServer board;
    qm_test::TempDir profile;
    const std::vector<std::string> steps = {
        ready,
        "(board.model.add([{id: 'n', type: 'sticky', x: 0, y: 0, w: 200, h: 200, text: ''}]), true)",
        when("board.view.pieces.has('n')",
             "(board.view.startTyping('n'), document.execCommand('insertText', false, 'Call the lab'), true)"),
        when("!board.model.handing && !board.model.saving && !board.model.saveTimer",
             "board.view.typing ? 'typing' : 'not typing'"),
        "true",
    };
    std::string handed;
    std::string saved;
    const auto lines = artifacts::testing::drive("http://" + board.served.host() + "/?app=1", steps, profile.path(),
                                                 [&](std::size_t n) {
                                                     if (n != 4) return;
                                                     for (const UnsavedChange& change : board.kind->unsaved_changes())
                                                         handed += change.text;
                                                     saved = read_file(board.site() / "board.json");
                                                 });
    ASSERT_EQ(lines.size(), steps.size()) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[3], "\"typing\"");
    EXPECT_NE(handed.find("Call the lab"), std::string::npos) << handed;
    EXPECT_EQ(saved.find("Call the lab"), std::string::npos) << "no save has the words yet: " << saved;
}

// Pointer events as a press, two moves and a release on a piece of the
// board; the canvas's capture is stood in for, since synthetic pointers
// cannot be captured. Answers the guides shown before the release.
const std::string drag_helper =
    "(() => { board.view.canvas.setPointerCapture = () => {};"
    " window.drag = (id, dx, dy, more = {}) => {"
    " const node = document.querySelector(`[data-id=\"${id}\"]`); const r = node.getBoundingClientRect();"
    " const x = r.left + 20, y = r.top + 20, c = board.view.canvas;"
    " const at = (cx, cy) => ({bubbles: true, clientX: cx, clientY: cy, button: 0, buttons: 1, pointerId: 1, ...more});"
    " node.dispatchEvent(new PointerEvent('pointerdown', at(x, y)));"
    " c.dispatchEvent(new PointerEvent('pointermove', at(x + dx / 2, y + dy / 2)));"
    " c.dispatchEvent(new PointerEvent('pointermove', at(x + dx, y + dy)));"
    " const guides = board.view.temporary.guides.length;"
    " c.dispatchEvent(new PointerEvent('pointerup', at(x + dx, y + dy)));"
    " const e = board.model.byId(id); return [guides, e.x, e.y]; }; return true; })()";

TEST(BoardPage, a_move_snaps_with_a_guide_unless_ctrl_is_held_and_the_walk_goes_through_the_sections) {
    if (::access(artifacts::testing::chromium, X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    BoardServer board;
    qm_test::TempDir profile;
    const char* kept = std::getenv("QM_BOARD_SHOTS");
    const std::string shots = kept ? kept : board.site().string();
    const std::vector<std::string> steps = {
        ready,
        drag_helper,
        "(() => { board.model.add([{id: 'a', type: 'sticky', x: 0, y: 0, w: 200, h: 200, text: 'A'},"
        " {id: 'b', type: 'sticky', x: 400, y: 3, w: 200, h: 200, text: 'B'}]);"
        " board.model.select([]); board.model.setView({x: -100, y: -100, scale: 1}); return "
        "board.model.elements.length; })()",
        "drag('b', 50, -1)",
        "drag('b', 20, 3, {ctrlKey: true})",
        "(() => { board.model.add([{id: 'f1', type: 'frame', x: 0, y: 400, w: 300, h: 300, title: 'First'},"
        " {id: 'f2', type: 'frame', x: 400, y: 400, w: 300, h: 300}]); board.model.setView({x: -100, y: -100, scale: "
        "1});"
        " document.getElementById('board-walk').click(); return document.querySelector('.walk-place').textContent; "
        "})()",
        "(() => { document.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', bubbles: true}));"
        " const place = document.querySelector('.walk-place').textContent;"
        " document.dispatchEvent(new KeyboardEvent('keydown', {key: 't', bubbles: true}));"
        " document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
        " const v = board.model.view; return [place, board.model.tool, board.bars.walking, v.x, v.y, v.scale]; })()",
        // The new controls, to be looked at: a shape's bar, the map and a running timer.
        "(() => { board.model.add([{id: 's', type: 'shape', shape: 'hexagon', x: 100, y: 250, w: 180, h: 110,"
        " text: 'Step', fill: 'teal', stroke: 'none'}]); document.getElementById('board-map-switch').click();"
        " board.bars.startTimer(); return new Promise(r => setTimeout(() => r(board.bars.placeSelectionBar() || true), "
        "300)); })()",
        "SHOT:" + shots + "/board-controls.png",
        "(() => { board.model.select(['a', 'b']); document.getElementById('board-timer').click(); return true; })()",
        "SHOT:" + shots + "/board-timer.png",
        "(() => { document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
        " board.model.add([{id: 't', type: 'table', x: 100, y: 380, w: 420, h: 132,"
        " rows: [['Step', 'Who'], ['', '']]}, {id: 'l', type: 'line', from: {id: 'a'}, to: {id: 't'}}]);"
        " board.model.select(['t']); document.querySelector('.selection-bar .btn-label').click();"
        " return board.model.byId('t').rows.length; })()",
        "SHOT:" + shots + "/board-table.png",
        // A pinch the engine reports as a gesture zooms by the ratio of its scales.
        "(() => { const c = board.view.canvas; board.model.setView({scale: 1});"
        " const at = (type, scale) => { const e = new Event(type, {bubbles: true, cancelable: true});"
        " Object.assign(e, {scale, clientX: 300, clientY: 200}); c.dispatchEvent(e); };"
        " at('gesturestart', 1); at('gesturechange', 1.5); at('gesturechange', 3); at('gestureend', 3);"
        " return board.model.view.scale; })()",
        "(() => { const n = board.model.elements.length; board.bars.templates();"
        " [...document.querySelectorAll('.template')].find(b => b.textContent.startsWith('System')).click();"
        " return board.model.elements.length - n; })()",
        "SHOT:" + shots + "/board-layout.png",
    };
    const auto lines = artifacts::testing::drive("http://" + board.served.host() + "/?app=1", steps, profile.path());
    std::string all;
    for (const std::string& line : lines) all += line.substr(0, 200) + "\n";
    ASSERT_EQ(lines.size(), steps.size()) << all;
    EXPECT_EQ(lines[2], "2");
    EXPECT_EQ(lines[3], "[1, 450, 0]") << "the top edges met within 6 pixels, with a guide";
    EXPECT_EQ(lines[4], "[0, 470, 3]") << "Ctrl held: no snapping";
    EXPECT_EQ(lines[5], "\"1 of 2 \\u00b7 First\"");
    EXPECT_EQ(lines[6], "[\"2 of 2\", \"select\", false, -100, -100, 1]")
        << "the walk went on, held the other keys, and ended where the view was";
    EXPECT_EQ(lines[8], "true");
    EXPECT_EQ(lines[10], "true");
    EXPECT_EQ(lines[11], "3") << "+ Row";
    EXPECT_EQ(lines[12], "true");
    EXPECT_EQ(lines[13], "3");
    EXPECT_EQ(lines[14], "9") << "the layout's five shapes and four lines";
    EXPECT_EQ(lines[15], "true");
}

}  // namespace
}  // namespace boards
