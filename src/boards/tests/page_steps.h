#pragma once

// What the board's page is asked in a real engine, and what it must answer:
// two pages of one board in one room share a note, an agent's write merges
// with unsaved work, undo brings the board back, what one page copies the
// other pastes, and pasted lines become notes. Written as the Chromium
// driver takes them: "OPEN2" opens the second page, "2:" runs a step there.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "board_server.h"

namespace boards::testing {

// Waits until the expression is true, then answers the second one.
inline std::string when(const std::string& condition, const std::string& answer) {
    return "new Promise(r => { const end = Date.now() + 60000; const t = () => { let ok = false; try { ok = (" +
           condition + "); } catch (e) {} if (ok || Date.now() > end) r(" + answer +
           "); else setTimeout(t, 50); }; t(); })";
}

inline const std::string ready = when("window.board && window.board.model.mark", "true");
inline const std::string texts = "window.board.model.elements.map(e => e.text || '').join(',')";

inline std::vector<std::string> two_page_steps() {
    const std::string note = "board.model.add([{type: 'sticky', x: 0, y: 0, w: 200, h: 200, text: '%'}])";
    const auto with = [](std::string text, const std::string& word) { return text.replace(text.find('%'), 1, word); };
    return {
        ready,
        // 2: a note made on the first page is saved and shows on the second.
        "new Promise(r => { board.model.on('saved', () => r(true)); " + with(note, "one") + "; })",
        "OPEN2",
        "2:" + when("window.board && board.model.elements.length === 1", texts),
        // 4: unsaved work on the first page, then the agent writes the file.
        "(() => { " + with(note, "mine") +
            "; clearTimeout(board.model.saveTimer); board.model.saveTimer = null; return " + texts + "; })()",
        when("board.model.elements.length === 3", texts),
        // 6: undo brings back the board as it was before the agent's change.
        "(() => { board.model.undo(); return " + texts + "; })()",
        // 7: what the first page copies, the second pastes. The page tells
        // the selection a moment after a select; that word would replace the
        // copied text before it is read, so it is held back.
        "(() => { board.model.select(board.model.elements.map(e => e.id));"
        " clearTimeout(board.model.tellTimer); board.model.tellTimer = null; const d = new DataTransfer();"
        " document.dispatchEvent(new ClipboardEvent('copy', {clipboardData: d, bubbles: true}));"
        " const t = d.getData('text/plain'); return board.model.tell({selection: {ids: [], clip: t}}).then(() => t); "
        "})()",
        // The second page pastes once it shows the first page's undo.
        "2:" + when(texts + " === 'one,mine'",
                    "fetch('/clip.txt').then(r => r.text()).then(t => { const d = new DataTransfer();"
                    " d.setData('text/plain', t);"
                    " document.dispatchEvent(new ClipboardEvent('paste', {clipboardData: d, bubbles: true}));"
                    " return board.model.elements.length; })"),
        // 9: three lines of text become three notes.
        "(() => { const d = new DataTransfer(); d.setData('text/plain', '- a\\n- b\\n- c');"
        " document.dispatchEvent(new ClipboardEvent('paste', {clipboardData: d, bubbles: true}));"
        " return board.model.elements.filter(e => e.type === 'sticky' && 'abc'.includes(e.text)).length; })()",
        // 10: the save that holds the pasted notes is done. A save still out
        // when they were pasted (the undo's) is heard first, without them.
        when("!board.model.saving && !board.model.saveTimer && [...board.model.synced.values()]"
             ".some(t => JSON.parse(t).text === 'c')",
             "true"),
    };
}

// Between the steps: after the fourth line the agent writes the file; after
// the seventh, the copied text is put where the second page fetches it.
inline void between_steps(BoardServer& board, std::size_t n) {
    if (n == 4) {
        auto on_disk = base::parse_json(read_file(board.site() / "board.json"));
        ASSERT_TRUE(on_disk);
        (*on_disk)["elements"].push_back(
            {{"id", "agent"}, {"type", "shape"}, {"x", 300}, {"y", 0}, {"w", 180}, {"h", 110}, {"text", "agent"}});
        std::ofstream(board.site() / "board.json") << on_disk->dump(2) << "\n";
    }
    if (n == 7) {
        const std::optional<base::Json> told = board.kind->selection_of(board.served.id);
        if (told && told->contains("clip"))
            std::ofstream(board.site() / "clip.txt") << (*told)["clip"].get<std::string>();
    }
}

inline void expect_two_pages(const std::vector<std::string>& lines, const std::vector<std::string>& steps,
                             BoardServer& board) {
    std::string all;
    for (const std::string& line : lines) all += line.substr(0, 200) + "\n";
    // OPEN2 prints nothing.
    ASSERT_EQ(lines.size(), steps.size() - 1) << all;
    EXPECT_EQ(lines[0], "true");
    EXPECT_EQ(lines[1], "true");
    EXPECT_EQ(lines[2], "\"one\"") << "the second page shows the first page's note";
    EXPECT_EQ(lines[3], "\"one,mine\"");
    EXPECT_EQ(lines[4], "\"one,agent,mine\"") << "the agent's write is merged with the unsaved note";
    EXPECT_EQ(lines[5], "\"one,mine\"") << "undo brings back the board before the agent's change";
    EXPECT_TRUE(lines[6].starts_with("\"application/x-board-elements:[")) << lines[6];
    EXPECT_EQ(lines[7], "4") << "the second page pasted the first page's two notes beside its own";
    EXPECT_EQ(lines[8], "3");
    EXPECT_EQ(lines[9], "true");
    const std::string saved = read_file(board.site() / "board.json");
    EXPECT_NE(saved.find("\"text\": \"c\""), std::string::npos) << saved;
}

}  // namespace boards::testing
