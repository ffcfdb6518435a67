// The board's page in the engine the program ships (QtWebEngine),
// offscreen, against the real server: the steps the Chromium test runs, in
// two views of one board, read back with runJavaScript.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "artifact_server/tests/kit_buttons.h"
#include "page_steps.h"
#include "test_support/environment.h"
#include "webview/testing/engine_page.h"
#include "webview/webview.h"

namespace boards {
namespace {
using namespace testing;

// Turns the Qt event loop on the calling thread until the condition holds or the time is up. The
// condition is asked once more at the end, so one that came true in the last turn still counts; it
// is therefore called many times and must bear being repeated.
bool turn_until(const std::function<bool()>& done, int seconds) {
    QDeadlineTimer bound(std::chrono::seconds{seconds});
    while (!done() && !bound.hasExpired()) {
        // Each turn handles what is pending for at most 20 ms and returns early when nothing is,
        // so the short sleep after it keeps the loop from spinning on an idle page.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// One view of the page; each step's promise leaves its value, as JSON
// text, where it is polled.
struct EnginePage {
    // Given a profile, the page is made on it as a child of the view and then set there; given
    // null, the view's own page on the default profile is used. Either way the view owns the page.
    explicit EnginePage(const std::string& address, QWebEngineProfile* profile)
        : page(profile ? new QWebEnginePage(profile, &view) : view.page()) {
        if (profile) view.setPage(page);
        view.resize(1200, 800);
        view.show();
        // Connected before the load starts, so the signal cannot be missed. The lambda keeps
        // `this`, so the struct must stay where it was made. A failed load leaves `loaded` false,
        // and the next step then waits its 30 seconds and gives nothing.
        QObject::connect(page, &QWebEnginePage::loadFinished, [this](bool ok) { loaded = ok; });
        page->load(QUrl(QString::fromStdString(address)));
    }
    // Waits for the load, starts the step, then polls for its answer. Nothing comes back when the
    // page does not load in 30 seconds or the step does not end in 90. A step that throws does
    // come back, as an object with `exception`.
    std::optional<std::string> run(const std::string& step, int number) {
        if (!turn_until([&] { return loaded; }, 30)) return std::nullopt;
        const std::string n = std::to_string(number);
        // The step stands in parentheses, so it has to be an expression. Running it inside `then`
        // turns a plain throw into a rejection as well. Undefined is stored as null because JSON
        // has no text for it, and the closing 0 makes the script's own result a plain number and
        // not a promise.
        page->runJavaScript(
            QString::fromStdString("Promise.resolve().then(() => (" + step + ")).then(v => { window.__step = [" + n +
                                   ", JSON.stringify(v === undefined ? null : v)]; }, e => { window.__step = [" + n +
                                   ", JSON.stringify({ exception: String(e) })]; }); 0"));
        // Shared, not a local taken by reference: runJavaScript answers later, and the answer to a
        // late poll can arrive after this method has returned.
        auto value = std::make_shared<std::optional<std::string>>();
        turn_until(
            [&] {
                page->runJavaScript("JSON.stringify(window.__step || null)", [value, number](const QVariant& v) {
                    auto read = base::parse_json(v.toString().toStdString());
                    // The number tells this step's answer from the one before. While step 4 runs,
                    // the page still holds [3, "..."], which is passed over until [4, "..."] takes
                    // its place.
                    if (read && read->is_array() && read->size() == 2 && (*read)[0] == number && (*read)[1].is_string())
                        *value = (*read)[1].get<std::string>();
                });
                return value->has_value();
            },
            90);
        if (!value->has_value()) return std::nullopt;
        // Parsed and written again in one compact form with other than ASCII characters escaped,
        // so lines compare the same whichever page gave them. Text that does not parse is returned
        // as it came.
        auto parsed = base::parse_json(**value);
        return parsed ? parsed->dump(-1, ' ', true) : **value;
    }
    // Declared before `page`, whose initializer uses the view; swapped, the page would be taken
    // from a view not yet built.
    QWebEngineView view;
    QWebEnginePage* page;
    bool loaded = false;
};

// Runs the steps in order, one answer line for each step but OPEN2, and leaves the judging to
// expect_two_pages.
TEST(BoardEngine, two_pages_share_notes_merge_an_agents_write_undo_it_and_copy_between_them) {
    BoardServer board;
    const std::string address = "http://" + board.served.host() + "/?app=1";
    const std::vector<std::string> steps = two_page_steps();
    EnginePage first(address, nullptr);
    // The second page is another person: a profile of its own.
    QWebEngineProfile other;
    // Declared after the profile and so destroyed before it: a web engine profile has to outlive
    // the pages made on it.
    std::unique_ptr<EnginePage> second;
    std::vector<std::string> lines;
    int number = 0;
    for (const std::string& step : steps) {
        // OPEN2 is no script. It opens the second page at this point of the story and adds no
        // line, so from here the lines run one behind the steps.
        if (step == "OPEN2") {
            second = std::make_unique<EnginePage>(address, &other);
            continue;
        }
        // "2:" sends a step to the second page with the two characters cut off. The counter is
        // shared by both pages and rises with each step run, so no number is used twice.
        const bool there = step.starts_with("2:");
        std::optional<std::string> line =
            there && second ? second->run(step.substr(2), ++number) : first.run(step, ++number);
        // A step without an answer ends the run, since later steps build on it. The check below
        // still runs and sees the shorter list.
        if (!line) break;
        lines.push_back(*line);
        // Told how many lines there are so far, 1 after the first step, so that what it does to
        // the board falls between the same two steps in each run.
        between_steps(board, lines.size());
    }
    expect_two_pages(lines, steps, board);
}

TEST(BoardEngine, the_kits_buttons_show_their_labels_hovered_and_their_tint_pressed) {
    BoardServer board;
    webview::testing::EnginePage page("http://" + board.served.host() + "/?app=1", {1200, 800});
    // Stops the test here when the page does not become ready; the button checks would otherwise
    // fail for a reason that is not theirs.
    ASSERT_EQ(page.value(ready), true);
    artifacts::testing::expect_kit_buttons(page, "the board page");
}

// The exported picture sets a note's words as the window does (its face,
// size, width and padding; a word wider than the note broken, a list's
// bullets) and draws the votes of its foot.
TEST(BoardEngine, the_exported_picture_wraps_a_notes_words_as_the_window_and_draws_its_votes) {
    BoardServer board;
    webview::testing::EnginePage page("http://" + board.served.host() + "/?app=1", {1200, 800});
    ASSERT_EQ(page.value(ready), true);
    // Reads the window's rows letter by letter, then draws the picture with fillText replaced to
    // note down each call, and puts fillText back even when drawing throws. Notes stand 300 apart,
    // so a call at x = 612 belongs to note 2; a call below y = 180 goes to the foot, the rest to
    // the rows with the bullet cut off. Elements are matched by index, so the board has to start
    // empty.
    const base::Json notes = page.value(R"js((async () => {
        const notes = [
          { text: "Unload the ferry first", votes: 3 },
          { text: "Check the tide tables before the morning crossing and again at noon", votes: 7 },
          { text: "Averyveryverylongwordthatfitsnowhere in a note", size: "l" },
          { text: "one thing\ntwo things to carry over", list: true, bold: true },
        ];
        board.model.add(notes.map((n, i) => Object.assign({ type: "sticky", x: i * 300, y: 0, w: 170, h: 220 }, n)));
        await document.fonts.ready;
        // The rows the window shows: its letters grouped by the row they sit on.
        const shown = board.model.elements.map((e) => {
          const words = document.querySelector(`[data-id="${e.id}"] .words`);
          const rows = [];
          let top = null;
          const walk = document.createTreeWalker(words, NodeFilter.SHOW_TEXT);
          for (let node = walk.nextNode(); node; node = walk.nextNode()) {
            top = null;
            for (let i = 0; i < node.length; i++) {
              const range = document.createRange();
              range.setStart(node, i);
              range.setEnd(node, i + 1);
              const rect = range.getClientRects()[0];
              if (!rect) continue;
              if (top === null || rect.top > top + 2) rows.push(""), (top = rect.top);
              rows[rows.length - 1] += node.data[i];
            }
          }
          return { rows: rows.map((r) => r.trim()), family: getComputedStyle(words).fontFamily };
        });
        const drawn = board.model.elements.map(() => ({ rows: [], fonts: [], foot: [] }));
        const fillText = CanvasRenderingContext2D.prototype.fillText;
        // The page's own thumbnail may be drawn meanwhile, at its own size.
        const ours = (context) => context.canvas.width === 1200 && context.canvas.height === 750;
        CanvasRenderingContext2D.prototype.fillText = function (text, x, y) {
          const at = ours(this) && drawn[Math.floor(x / 300)];
          if (at) y > 180 ? at.foot.push(text) : (at.rows.push(text.replace(/^• /, "").trim()), at.fonts.push(this.font));
          return fillText.apply(this, arguments);
        };
        try {
          const { boardPicture } = await import(location.origin + "/_artifact/whiteboard/app/extras.js");
          await boardPicture(board.model, 1200, 750, 1);
        } finally {
          CanvasRenderingContext2D.prototype.fillText = fillText;
        }
        return shown.map((s, i) => Object.assign({ shown: s.rows, family: s.family }, drawn[i]));
    })())js",
                                        60);
    // Four notes went in and four must come out; a script that failed stops here with its answer
    // shown, before anything is indexed.
    ASSERT_TRUE(notes.is_array() && notes.size() == 4) << notes.dump();
    for (const base::Json& note : notes) {
        EXPECT_EQ(note["rows"], note["shown"]) << note.dump();
        // Text on a single row would match however the picture wraps it, so each note must take at
        // least two.
        EXPECT_GT(note["shown"].size(), 1u) << "each note wraps: " << note.dump();
        // The window gives a list of faces and the picture's font must name its first. "A, B" is
        // cut to "A"; a list without a comma is taken whole.
        const std::string family = note["family"].get<std::string>();
        const std::string first = family.substr(0, family.find(','));
        for (const base::Json& font : note["fonts"])
            EXPECT_NE(font.get<std::string>().find(first), std::string::npos) << font << " against " << family;
    }
    // Three votes are three dots. Seven are five dots and the number, and a note without votes
    // draws no foot at all.
    EXPECT_EQ(notes[0]["foot"], base::Json::array({"●●●"}));
    EXPECT_EQ(notes[1]["foot"], base::Json::array({"●●●●● 7"}));
    EXPECT_EQ(notes[2]["foot"], base::Json::array());
}

// The exported picture sets every kind of shape's words where the window
// does (each shape's own inset, high, in the middle or low), and a note's
// words after a tab where the window's tab stop puts them.
TEST(BoardEngine, the_exported_picture_places_each_shapes_words_and_a_tab_as_the_window) {
    BoardServer board;
    webview::testing::EnginePage page("http://" + board.served.host() + "/?app=1", {1200, 800});
    ASSERT_EQ(page.value(ready), true);
    // Window places are measured from the element's corner and multiplied by its layout width over
    // its shown width, which undoes the zoom: an element 220 wide shown at 110 gives 2, and 30
    // pixels down become 60. A letter more than 2 below the row's top starts a new row; a tab or
    // line end starts a new piece. In the picture, calls whose y differ by less than 1 are one
    // row, and each call is one piece.
    const base::Json compared = page.value(R"js((async () => {
        const { SHAPES } = await import(location.origin + "/_artifact/whiteboard/app/shapes.js");
        const words = "Plan the morning crossing before the tide turns";
        board.model.add(SHAPES.map(([shape], i) => ({ type: "shape", shape, text: words, x: i * 300, y: 0, w: 220, h: 180 })));
        board.model.add([{ type: "sticky", text: "Tide\tten past six\nFerry\tseven", x: SHAPES.length * 300, y: 0, w: 220, h: 220 }]);
        await document.fonts.ready;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        // The window's rows: each row's middle, and where each piece between
        // tabs starts, from the element's corner.
        const shown = board.model.elements.map((e) => {
          const node = document.querySelector(`[data-id="${e.id}"]`);
          const box = node.getBoundingClientRect();
          const k = node.offsetWidth / box.width;
          const rows = [];
          const walk = document.createTreeWalker(node.querySelector(".words"), NodeFilter.SHOW_TEXT);
          for (let text = walk.nextNode(); text; text = walk.nextNode()) {
            let fresh = true;
            for (let i = 0; i < text.length; i++) {
              const range = document.createRange();
              range.setStart(text, i);
              range.setEnd(text, i + 1);
              const rect = range.getClientRects()[0];
              if (!rect || text.data[i] === "\n" || text.data[i] === "\t") {
                if (rows.length) rows[rows.length - 1].text += " ";
                fresh = true;
                continue;
              }
              const top = (rect.top - box.top) * k;
              let row = rows[rows.length - 1];
              if (!row || top > row.top + 2) rows.push((row = { top, y: Math.round((rect.top + rect.height / 2 - box.top) * k), starts: [], text: "" })), (fresh = true);
              if (fresh) row.starts.push(Math.round((rect.left - box.left) * k));
              fresh = false;
              row.text += text.data[i];
            }
          }
          return rows.map((r) => ({ y: r.y, starts: r.starts, text: r.text.replace(/\s+/g, " ").trim() }));
        });
        const drawn = board.model.elements.map(() => []);
        const fillText = CanvasRenderingContext2D.prototype.fillText;
        // The page's own thumbnail may be drawn meanwhile, at its own size.
        const ours = (context) => context.canvas.width === 1200 && context.canvas.height === 750;
        CanvasRenderingContext2D.prototype.fillText = function (text, x, y) {
          const i = Math.floor(x / 300);
          const e = ours(this) && board.model.elements[i];
          // A note's foot (who wrote it) is no row of its words.
          if (e && (e.type !== "sticky" || y < e.y + e.h - 20)) {
            const rows = drawn[i];
            let row = rows.find((r) => Math.abs(r.y - (y - e.y)) < 1);
            if (!row) rows.push((row = { y: y - e.y, starts: [], parts: [] }));
            row.starts.push(x - e.x);
            row.parts.push(text);
          }
          return fillText.apply(this, arguments);
        };
        try {
          const { boardPicture } = await import(location.origin + "/_artifact/whiteboard/app/extras.js");
          await boardPicture(board.model, 1200, 750, 1);
        } finally {
          CanvasRenderingContext2D.prototype.fillText = fillText;
        }
        return board.model.elements.map((e, i) => ({
          kind: e.shape || e.type,
          shown: shown[i],
          drawn: drawn[i].map((r) => ({ y: Math.round(r.y), starts: r.starts.map(Math.round), text: r.parts.join(" ").replace(/\s+/g, " ").trim() })),
        }));
    })())js",
                                           60);
    // One element for each entry of SHAPES and the note last, so the list has 14 shapes. Adding a
    // shape changes this count and the index 14 used for the note below.
    ASSERT_TRUE(compared.is_array() && compared.size() == 15) << compared.dump();
    for (const base::Json& each : compared) {
        SCOPED_TRACE(each["kind"].get<std::string>());
        const base::Json& shown = each["shown"];
        const base::Json& drawn = each["drawn"];
        EXPECT_EQ(drawn.size(), shown.size()) << each.dump();
        // Goes on to the next element instead of ending the test, so one wrong shape does not hide
        // the others, and the row loop cannot run past the shorter list.
        if (drawn.size() != shown.size()) continue;
        EXPECT_GT(shown.size(), 1u) << "the words wrap: " << each.dump();
        for (std::size_t row = 0; row < shown.size(); ++row) {
            EXPECT_EQ(drawn[row]["text"], shown[row]["text"]);
            // Both sides are rounded to whole units, so 1.5 lets them differ by 1 but not by 2.
            EXPECT_NEAR(drawn[row]["y"].get<double>(), shown[row]["y"].get<double>(), 1.5) << each.dump();
            EXPECT_EQ(drawn[row]["starts"].size(), shown[row]["starts"].size()) << each.dump();
            // The pieces are compared by index, so a row whose counts differ is reported and left.
            if (drawn[row]["starts"].size() != shown[row]["starts"].size()) continue;
            for (std::size_t piece = 0; piece < shown[row]["starts"].size(); ++piece)
                EXPECT_NEAR(drawn[row]["starts"][piece].get<double>(), shown[row]["starts"][piece].get<double>(), 1.5)
                    << each.dump();
        }
    }
    // The note's second piece starts at the window's tab stop, past where
    // one space would put it.
    const base::Json& note = compared[14]["shown"][0];
    // The loop above has already compared where both pieces start. This makes sure there were two:
    // had both sides taken the row as one piece, the tab would have gone untested.
    ASSERT_EQ(note["starts"].size(), 2u) << note.dump();
}

}  // namespace
}  // namespace boards

// The environment is set before QApplication is built, because Qt reads its platform, and the web
// engine its flags, when they start.
int main(int argc, char** argv) {
    // A default only: a platform named by whoever runs the test stays, so the pages can also be
    // watched on a real screen.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").isEmpty()) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    qm_test::change_environment(webview::web_engine_environment());
    QApplication application(argc, argv);
    // Made after the application and so removed before it goes. It has to outlast the tests, whose
    // pages keep their data there.
    QTemporaryDir data;
    webview::set_data_folder(data.path().toStdString());
    ::testing::InitGoogleTest(&argc, argv);
    // Qt has taken its own arguments from the command line by now, and InitGoogleTest the test
    // flags.
    return RUN_ALL_TESTS();
}
