// The deck's page in the engine the program ships (QtWebEngine), offscreen,
// against the real server: the steps the Chromium tests run, read back with
// runJavaScript.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QImage>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "artifact_server/tests/kit_buttons.h"
#include "page_deck.h"
#include "webview/testing/engine_page.h"
#include "webview/testing/engine_run.h"

namespace slides {
namespace {

// Awaits each step in the page as the driver of the Chromium tests does:
// the step's promise leaves its value, as JSON text, where it is polled.
std::vector<std::string> run_in_engine(const std::string& address, const std::vector<std::string>& steps) {
    QWebEngineView view;
    view.resize(1400, 860);
    view.show();
    QWebEnginePage* page = view.page();
    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    page->load(QUrl(QString::fromStdString(address)));
    auto turn_until = [](auto&& done, int seconds) {
        QDeadlineTimer bound(std::chrono::seconds{seconds});
        while (!done() && !bound.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return done();
    };
    std::vector<std::string> lines;
    // Bounds on a hang only: a step may itself wait a minute for a busy
    // machine's saves.
    if (!turn_until([&] { return loaded; }, 90)) return lines;
    int number = 0;
    for (const std::string& step : steps) {
        ++number;
        const std::string n = std::to_string(number);
        page->runJavaScript(
            QString::fromStdString("Promise.resolve().then(() => (" + step + ")).then(v => { window.__step = [" + n +
                                   ", JSON.stringify(v === undefined ? null : v)]; }, e => { window.__step = [" + n +
                                   ", JSON.stringify({ exception: String(e) })]; }); 0"));
        // Answers to polls of an earlier step may still arrive: each poll
        // keeps what it is answered in a value of its own step.
        auto value = std::make_shared<std::optional<std::string>>();
        const bool answered = turn_until(
            [&] {
                page->runJavaScript("JSON.stringify(window.__step || null)", [value, number](const QVariant& v) {
                    auto read = base::parse_json(v.toString().toStdString());
                    if (read && read->is_array() && read->size() == 2 && (*read)[0] == number && (*read)[1].is_string())
                        *value = (*read)[1].get<std::string>();
                });
                return value->has_value();
            },
            150);
        if (!answered) break;
        // Written as the Chromium driver writes its lines.
        auto parsed = base::parse_json(**value);
        lines.push_back(parsed ? parsed->dump(-1, ' ', true) : **value);
    }
    return lines;
}

TEST(DeckEngine, the_editor_draws_saves_adds_and_presents) {
    testing::PageDeck deck;
    testing::expect_editor(run_in_engine(deck.address("?app=1"), testing::editor_steps()), deck);
}

TEST(DeckEngine, the_render_page_checks_and_measures) {
    testing::PageDeck deck;
    testing::expect_render(run_in_engine(deck.address("?render=k&app=1"), testing::render_steps()));
}

TEST(DeckEngine, the_kits_buttons_show_their_labels_hovered_and_their_tint_pressed) {
    testing::PageDeck deck;
    webview::testing::EnginePage page(deck.address("?app=1"));
    ASSERT_EQ(page.value(testing::ready), true);
    artifacts::testing::expect_kit_buttons(page, "the deck page");
}

// Answers the file chooser the page opens, as a user who picks nothing.
class ChoosingPage final : public QWebEnginePage {
public:
    QStringList asked;

protected:
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList& accepted) override {
        asked << accepted.join(",");
        return {};
    }
};

// Two presses over a thing, as a hand makes them: a heading takes the
// letters typed next, a table cell is typed in within its table, a chart
// opens its numbers and a picture asks for the file to replace it.
TEST(DeckEngine, a_double_click_types_in_a_heading_or_a_cell_opens_a_charts_numbers_or_replaces_a_picture) {
    testing::PageDeck deck;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    deck.served.site("media/green.png", std::string_view(png.constData(), std::size_t(png.size())));
    deck.served.site(
        "slides/one.html",
        "<section class=\"slide\"><h2>First heading</h2>\n"
        "<table style=\"position:absolute;left:112px;top:420px;width:640px\"><tr><td>North</td><td>12</td></tr>"
        "<tr><td>South</td><td>9</td></tr></table>\n"
        "<figure data-chart='{\"type\":\"bar\",\"labels\":[\"A\",\"B\"],\"series\":[{\"name\":\"S\","
        "\"values\":[1,2]}]}' style=\"position:absolute;left:1000px;top:380px;width:560px;height:300px\"></figure>\n"
        "<img src=\"media/green.png\" alt=\"Green\" style=\"position:absolute;left:1000px;top:760px;width:300px;"
        "height:200px\">\n</section>\n");
    auto* chooser = new ChoosingPage;
    webview::testing::EnginePage page(deck.address("?app=1"), {1400, 860}, chooser);
    chooser->setParent(&page.view);
    ASSERT_EQ(page.value(testing::ready), true);
    auto centre_of = [&](const std::string& selector) {
        const base::Json at =
            page.value("(() => { const r = window.deckEditor.editing.slide.querySelector('" + selector +
                       "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        return at.is_array() && at.size() == 2 ? QPointF(at[0].get<double>(), at[1].get<double>()) : QPointF();
    };
    const std::string outcome =
        "(() => { const e = window.deckEditor.editing; const d = document.querySelector('.dialog-title');"
        " return [e.typing ? e.typing.localName + ' ' + e.typing.textContent : '', e.selected ? e.selected.localName : "
        "'', d ? d.textContent : ''].join(' | '); })()";
    const std::string settle =
        "(() => { const e = window.deckEditor.editing; e.stopTyping(); e.select(null);"
        " const close = document.querySelector('.dialog [title=\"Close\"]'); if (close) close.click(); return true; "
        "})()";
    struct Case {
        std::string selector;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"h2", "\"h2 First heading | h2 | \""},
        {"tr:first-child td:last-child", "\"td 12 | table | \""},
        {"[data-chart]", "\" | figure | Chart\""},
        {"img", "\" | img | \""},
    };
    for (const Case& c : cases) {
        const QPointF at = centre_of(c.selector);
        ASSERT_FALSE(at.isNull()) << c.selector;
        page.double_click(at);
        EXPECT_EQ(page.run(outcome), c.outcome) << c.selector;
        if (c.selector == "h2") {
            // The letters go into the heading, none to the page's keys (a
            // "d" or an "r" would add a shape, an "End" go to the last slide).
            page.type("draft");
            EXPECT_EQ(page.run("(() => { const e = window.deckEditor.editing; return [e.slide.querySelector('h2')"
                               ".textContent, e.slide.querySelectorAll('[data-shape]').length, "
                               "window.deckEditor.state.current].join(' '); })()"),
                      "\"draft 0 0\"");
        }
        ASSERT_EQ(page.value(settle), true);
    }
    EXPECT_EQ(chooser->asked, QStringList{"image/*"});
}

// A chooser closed without a file: the engine tells the page nothing, so
// the page takes the window's focus coming back, or its next use, as the
// cancel, and leaves no input behind.
TEST(DeckEngine, a_file_chooser_closed_without_a_file_leaves_no_input_behind) {
    testing::PageDeck deck;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    deck.served.site("media/green.png", std::string_view(png.constData(), std::size_t(png.size())));
    deck.served.site("slides/one.html",
                     "<section class=\"slide\"><img src=\"media/green.png\" alt=\"Green\" style=\"position:absolute;"
                     "left:600px;top:300px;width:600px;height:400px\">\n</section>\n");
    auto* chooser = new ChoosingPage;
    webview::testing::EnginePage page(deck.address("?app=1"), {1400, 860}, chooser);
    chooser->setParent(&page.view);
    ASSERT_EQ(page.value(testing::ready), true);
    const base::Json at = page.value(
        "(() => { const r = window.deckEditor.editing.slide.querySelector('img').getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(at.is_array() && at.size() == 2) << at.dump();
    const std::string inputs = "document.querySelectorAll('input[type=file]').length";
    const auto turn_until = [](auto&& done) {
        QDeadlineTimer bound(std::chrono::seconds{20});
        while (!done() && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    // Closed as a dialog closes: the window's focus goes and comes back.
    page.double_click({at[0].get<double>(), at[1].get<double>()});
    turn_until([&] { return chooser->asked.size() == 1; });
    ASSERT_EQ(chooser->asked.size(), 1);
    EXPECT_EQ(page.value(inputs), 1);
    {
        QWidget dialog;
        dialog.show();
        dialog.activateWindow();
        dialog.setFocus();
        turn_until([&] { return page.value("document.hasFocus()") == false; });
    }
    page.view.activateWindow();
    (page.view.focusProxy() ? page.view.focusProxy() : &page.view)->setFocus();
    turn_until([&] { return page.value(inputs) == 0; });
    EXPECT_EQ(page.value(inputs), 0);
    // Closed with no focus lost: the page's next key.
    QDeadlineTimer apart(QApplication::doubleClickInterval() + 100);
    turn_until([&] { return apart.hasExpired(); });
    page.double_click({at[0].get<double>(), at[1].get<double>()});
    turn_until([&] { return chooser->asked.size() == 2; });
    ASSERT_EQ(chooser->asked.size(), 2);
    EXPECT_EQ(page.value(inputs), 1);
    page.key(Qt::Key_Shift);
    EXPECT_EQ(page.value(inputs), 0);
    EXPECT_EQ(page.value("window.deckEditor.editing.slide.querySelector('img').getAttribute('src')"),
              "media/green.png");
}

// The program hears the selection by its words after they are typed over.
TEST(DeckEngine, the_selection_is_told_by_its_words_after_an_edit) {
    testing::PageDeck deck;
    webview::testing::EnginePage page(deck.address("?app=1"));
    ASSERT_EQ(page.value(testing::ready), true);
    const base::Json at = page.value(
        "(() => { const r = window.deckEditor.editing.slide.querySelector('h2').getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(at.is_array() && at.size() == 2) << at.dump();
    page.double_click({at[0].get<double>(), at[1].get<double>()});
    page.type("Three steps");
    page.key(Qt::Key_Escape);
    const auto live = deck.kind->live_deck(deck.served.id, deck.served.folder);
    const auto told = [&] {
        const auto selection = live->selection();
        return selection ? base::json_string(*selection, "text").value_or("") : std::string();
    };
    QDeadlineTimer bound(std::chrono::seconds{20});
    while (told() != "Three steps" && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(told(), "Three steps");
    EXPECT_NE(testing::read_file(deck.served.folder / "site/slides/one.html").find("<h2>Three steps</h2>"),
              std::string::npos);
}

// The presenter's next slide fills its box, in its middle, from the start.
TEST(DeckEngine, the_presenters_next_slide_fills_its_box_from_the_start) {
    testing::PageDeck deck;
    webview::testing::EnginePage page(deck.address("?app=1"));
    ASSERT_EQ(page.value(testing::ready), true);
    // Whether the preview fills its box (one side) and stands in its middle,
    // once the page has drawn.
    const std::string fitted =
        "(async () => { const end = Date.now() + 10000; let seen = null;"
        " while (Date.now() < end) { await new Promise(r => requestAnimationFrame(r));"
        " const w = document.querySelector('.presenter-next'), f = w && w.querySelector('.frame');"
        " if (!f) continue; const a = w.getBoundingClientRect(), b = f.getBoundingClientRect();"
        " seen = [Math.min(Math.abs(a.width - b.width), Math.abs(a.height - b.height)),"
        " Math.abs(a.left + a.width / 2 - b.left - b.width / 2), Math.abs(a.top + a.height / 2 - b.top - b.height / "
        "2)];"
        " if (Math.max(...seen) <= 1) break; } return seen && seen.map(v => v <= 1); })()";
    ASSERT_EQ(page.value("(() => { window.deckEditor.present(true); return true; })()"), true);
    EXPECT_EQ(page.value(fitted), base::Json::parse("[true,true,true]"));
    // The window laid out again while the first slide is shown.
    page.view.resize(1100, 700);
    EXPECT_EQ(page.value(fitted), base::Json::parse("[true,true,true]"));
}

// A deck's title stands on its look tiles as written, whatever signs it holds.
TEST(DeckEngine, the_look_tiles_of_an_empty_deck_show_its_title_as_written) {
    for (const std::string title : {"Cost $' plan", "Save $$ and $& more", "R&D <plan> $1"}) {
        testing::PageDeck deck;
        base::Json record = {{"title", title}, {"slides", base::Json::array()}};
        deck.served.site("deck.json", record.dump());
        webview::testing::EnginePage page(deck.address("?app=1"));
        ASSERT_EQ(page.value(testing::ready), true);
        const base::Json shown = page.value(
            "[...document.querySelectorAll('.look')].map(t => t.querySelector('.host').shadowRoot"
            ".querySelector('h1').textContent)");
        ASSERT_TRUE(shown.is_array()) << shown.dump();
        ASSERT_EQ(shown.size(), deck_looks().size());
        for (const base::Json& each : shown) EXPECT_EQ(each, title);
    }
}

// Presenting with notes from the third slide: the app is told that slide,
// and the audience's page it opens with it begins there.
TEST(DeckEngine, the_audience_opens_on_the_slide_the_presenter_began_on) {
    testing::PageDeck deck;
    webview::testing::EnginePage presenter(deck.address("?app=1"));
    ASSERT_EQ(presenter.value(testing::ready), true);
    EXPECT_EQ(presenter.run("(async () => { const ed = window.deckEditor; const k = window.artifact.kind; const call = "
                            "k.call; window.told = []; k.call = (p, o) => { if (p.endsWith('/tell')) "
                            "window.told.push(JSON.parse(o.body)); return call(p, o); }; ed.store.go(2);"
                            " await new Promise(r => setTimeout(r, 100)); ed.present(true);"
                            " await new Promise(r => setTimeout(r, 300));"
                            " const t = window.told.find(t => t.present === 'notes'); return t && t.at; })()"),
              "\"slides/three.html\"");
    webview::testing::EnginePage audience(deck.address("?audience=1&at=slides%2Fthree.html"));
    ASSERT_EQ(audience.value(testing::ready), true);
    EXPECT_EQ(audience.run("window.deckViewer.view.show && window.deckViewer.view.show.at"), "2");
}

}  // namespace
}  // namespace slides

int main(int argc, char** argv) {
    return webview::testing::run_with_web_engine(argc, argv, [](int count, char** values) {
        ::testing::InitGoogleTest(&count, values);
        return RUN_ALL_TESTS();
    });
}
