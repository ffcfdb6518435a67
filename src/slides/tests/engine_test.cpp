// The deck's page in the engine the program ships (QtWebEngine), offscreen,
// against the real server: the steps the Chromium tests run, read back with
// runJavaScript.

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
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
    deck.served.site("media/green.png", testing::plain_png(Qt::darkGreen));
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
        // The engine asks for the file when its request comes over from the page.
        if (c.selector == "img") {
            EXPECT_TRUE(webview::testing::turn_qt_until([&] { return !chooser->asked.isEmpty(); }, 20000));
        }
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

// The handles and drags a hand makes on the stage, through the view's own
// mouse: a corner dragged grows a shape by the drag and saves it in one
// change, a picture's side crops it, the words of a turned box land where
// they are dropped, and a turned line or box has its handles on its own
// outline and keeps its far end where it was.
TEST(DeckEngine, handles_resize_and_crop_and_turned_things_follow_the_hand) {
    testing::PageDeck deck;
    deck.served.site("media/green.png", testing::plain_png(Qt::darkGreen));
    deck.served.site(
        "slides/one.html",
        "<section class=\"slide\">\n"
        "<div data-shape=\"rect\" style=\"position:absolute;left:100px;top:100px;width:300px;height:200px\"></div>\n"
        "<img src=\"media/green.png\" alt=\"Green\" style=\"position:absolute;left:100px;top:560px;width:400px;"
        "height:300px\">\n"
        "<div class=\"turned\" style=\"position:absolute;left:640px;top:420px;width:549px;height:137px;"
        "transform:rotate(45deg);background:#dddddd\"><p style=\"margin:0\">On it</p></div>\n"
        "<div data-shape=\"line\" style=\"position:absolute;left:1500px;top:200px;width:400px;height:6px;"
        "transform:rotate(90deg)\"></div>\n"
        "</section>\n");
    webview::testing::EnginePage page(deck.address("?app=1"));
    ASSERT_EQ(page.value(testing::ready), true);
    // The labels of the changes the page saves from here on.
    ASSERT_EQ(
        page.value("(() => { const k = window.artifact.kind; const call = k.call; window.labels = [];"
                   " k.call = (p, o) => { if (p.endsWith('/change')) window.labels.push(JSON.parse(o.body).label);"
                   " return call(p, o); }; return true; })()"),
        true);
    const std::string editing = "window.deckEditor.editing";
    // The side panel open from the start, so that the stage keeps its scale.
    ASSERT_EQ(
        page.value("(async () => { window.deckEditor.editing.env.showPanel(); const frame = () => new Promise(r =>"
                   " requestAnimationFrame(r)); for (let i = 0; i < 4; i++) await frame(); return true; })()"),
        true);
    const double scale = page.value("window.deckEditor.view.scale").get<double>();
    ASSERT_GT(scale, 0.1);
    const auto point = [](const base::Json& at) {
        return at.is_array() && at.size() == 2 ? QPointF(at[0].get<double>(), at[1].get<double>()) : QPointF();
    };
    const auto centre_of = [&](const std::string& selector) {
        return point(page.value("(() => { const r = " + editing + ".slide.querySelector('" + selector +
                                "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; "
                                "})()"));
    };
    const auto handle = [&](const std::string& at) {
        return point(page.value("(() => { const h = document.querySelector('.handle[data-at=\"" + at +
                                "\"]'); if (!h) return null; const r = h.getBoundingClientRect();"
                                " return [r.left + r.width / 2, r.top + r.height / 2]; })()"));
    };
    const auto click = [&](QPointF at) {
        page.move(at);
        webview::testing::turn_qt_for(30);
        page.press(at);
        webview::testing::turn_qt_for(30);
        page.release(at);
        webview::testing::turn_qt_for(60);
    };
    // The changes saved since the last look, once `count` of them are.
    const auto labels = [&](std::size_t count) {
        const base::Json seen = page.value(
            "new Promise(r => { const end = Date.now() + 30000; const t = () => window.labels.length >= " +
            std::to_string(count) +
            " || Date.now() > end ? setTimeout(() => { const l = window.labels; window.labels = []; r(l); }, 300)"
            " : setTimeout(t, 50); t(); })");
        std::vector<std::string> out;
        if (seen.is_array())
            for (const base::Json& each : seen) out.push_back(each.is_string() ? each.get<std::string>() : "");
        return out;
    };
    const auto number = [&](const std::string& script) {
        const base::Json v = page.value(script);
        return v.is_number() ? v.get<double>() : -1.0;
    };
    const auto near = [](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) <= 1.5; };
    const auto slide_file = [&] { return testing::read_file(deck.served.folder / "site/slides/one.html"); };
    const auto saved_with = [&](const std::string& words) {
        QDeadlineTimer bound(std::chrono::seconds{30});
        while (slide_file().find(words) == std::string::npos && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return slide_file().find(words) != std::string::npos;
    };
    const auto style_of = [&](const std::string& selector, const std::string& property) {
        const base::Json v =
            page.value(editing + ".slide.querySelector('" + selector + "').style.getPropertyValue('" + property + "')");
        return v.is_string() ? v.get<std::string>() : std::string();
    };

    {
        SCOPED_TRACE("a corner dragged 60 px right and down");
        click(centre_of("[data-shape=rect]"));
        const QPointF corner = handle("se");
        ASSERT_FALSE(corner.isNull());
        page.drag_from(corner, corner + QPointF(60, 60));
        EXPECT_EQ(labels(1), std::vector<std::string>{"Resized Shape on slide 1"});
        EXPECT_NEAR(number(editing + ".slide.querySelector('[data-shape=rect]').offsetWidth"), 300 + 60 / scale, 1);
        EXPECT_NEAR(number(editing + ".slide.querySelector('[data-shape=rect]').offsetHeight"), 200 + 60 / scale, 1);
        EXPECT_TRUE(near(handle("se"), corner + QPointF(60, 60))) << "the handle follows the corner";
        EXPECT_EQ(style_of("[data-shape=rect]", "left"), "100px") << "the far corner stays";
        const std::string width = style_of("[data-shape=rect]", "width");
        EXPECT_TRUE(saved_with("width: " + width + "; height: " + style_of("[data-shape=rect]", "height")))
            << slide_file();
    }
    {
        SCOPED_TRACE("a picture's right side cropped by 40 px");
        click(centre_of("img"));
        ASSERT_EQ(page.value("(() => { document.querySelector('#deck-selection-bar [title=\"Crop\"]').click();"
                             " return document.querySelectorAll('.handle').length; })()"),
                  4);
        const QPointF side = handle("e");
        ASSERT_FALSE(side.isNull());
        page.drag_from(side, side - QPointF(40, 0));
        EXPECT_EQ(labels(1), std::vector<std::string>{"Cropped Picture on slide 1"});
        const double right =
            number("(() => { const m = /inset\\(([^)]*)\\)/.exec(" + editing +
                   ".slide.querySelector('img').style.clipPath); return m ? parseFloat(m[1].split(' ')[1]) : -1; })()");
        EXPECT_NEAR(right, 40 / scale / 400 * 100, 0.3);
        EXPECT_TRUE(saved_with("clip-path: " + style_of("img", "clip-path"))) << slide_file();
        EXPECT_TRUE(near(handle("e"), side - QPointF(40, 0))) << "the handle stands on the edge that shows";
        // Cropping again: the handles start on the edges that show.
        ASSERT_EQ(page.value("(() => { " + editing + ".select(null); return true; })()"), true);
        click(centre_of("img"));
        ASSERT_EQ(
            page.value("new Promise(r => { const end = Date.now() + 30000; const t = () => { const e = " + editing +
                       "; const s = e.selected && e.selected.localName === 'img';"
                       " s || Date.now() > end ? r(!!s) : setTimeout(t, 20); }; t(); })"),
            true);
        ASSERT_EQ(page.value("(() => { document.querySelector('#deck-selection-bar [title=\"Crop\"]').click();"
                             " return document.querySelectorAll('.handle').length; })()"),
                  4);
        EXPECT_TRUE(near(handle("e"), side - QPointF(40, 0)));
        EXPECT_NEAR(handle("n").x(), (handle("e").x() + handle("w").x()) / 2, 1.5);
        ASSERT_EQ(page.value("(() => { " + editing + ".select(null); return true; })()"), true);
    }
    {
        SCOPED_TRACE("the words of a box turned by 45 degrees, dragged 100 px right with Ctrl");
        const QPointF words = centre_of(".turned p");
        page.held = Qt::ControlModifier;
        page.drag_from(words, words + QPointF(100, 0));
        page.held = Qt::NoModifier;
        EXPECT_EQ(labels(1), std::vector<std::string>{"Moved Body “On it” on slide 1"});
        const QPointF landed = centre_of(".turned p");
        EXPECT_TRUE(near(landed, words + QPointF(100, 0))) << landed.x() - words.x() << ", " << landed.y() - words.y();
    }
    {
        SCOPED_TRACE("a turned box shows and writes its own size and keeps its far corner");
        ASSERT_EQ(page.value("(() => { const e = " + editing +
                             "; e.select(e.slide.querySelector('.turned'));"
                             " return true; })()"),
                  true);
        EXPECT_EQ(page.value("[...document.querySelectorAll('input')].filter(i => ['Width', 'Height'].includes("
                             "i.getAttribute('aria-label'))).map(i => i.value).join(' x ')"),
                  "549 x 137");
        // The corners on the box's own outline: its top left corner at the
        // box's centre less half its turned diagonal.
        const QPointF frame = point(page.value(
            "(() => { const r = document.getElementById('deck-frame').getBoundingClientRect(); return [r.left, r.top]; "
            "})()"));
        const QPointF middle = frame + QPointF(640 + 549 / 2.0, 420 + 137 / 2.0) * scale;
        const auto turned = [&](double x, double y) {
            const double c = std::sqrt(0.5);
            return middle + QPointF(c * x - c * y, c * x + c * y) * scale;
        };
        const QPointF far = handle("nw");
        EXPECT_TRUE(near(far, turned(-549 / 2.0, -137 / 2.0))) << far.x() << ", " << far.y();
        const QPointF corner = handle("se");
        EXPECT_TRUE(near(corner, turned(549 / 2.0, 137 / 2.0))) << corner.x() << ", " << corner.y();
        page.drag_from(corner, corner + QPointF(0, 60));
        EXPECT_EQ(labels(1), std::vector<std::string>{"Resized Box “On it” on slide 1"});
        const double grown = 60 * std::sqrt(0.5) / scale;
        EXPECT_NEAR(number(editing + ".slide.querySelector('.turned').offsetWidth"), 549 + grown, 1);
        EXPECT_NEAR(number(editing + ".slide.querySelector('.turned').offsetHeight"), 137 + grown, 1);
        EXPECT_TRUE(near(handle("nw"), far))
            << "the far corner stays: " << handle("nw").x() << ", " << handle("nw").y();
        EXPECT_EQ(page.value("[...document.querySelectorAll('input')].filter(i => i.getAttribute('aria-label') === "
                             "'Width').map(i => Number(i.value))[0]"),
                  std::lround(549 + grown));
        ASSERT_EQ(page.value("(() => { " + editing + ".select(null); return true; })()"), true);
    }
    {
        SCOPED_TRACE("a line turned upright has its handles at its ends");
        const QPointF frame = point(page.value(
            "(() => { const r = document.getElementById('deck-frame').getBoundingClientRect(); return [r.left, r.top]; "
            "})()"));
        // Turned about its left end, at (1500, 203): the other end is 400 below.
        const QPointF top = frame + QPointF(1500, 203) * scale;
        const QPointF bottom = frame + QPointF(1500, 603) * scale;
        click((top + bottom) / 2);
        EXPECT_TRUE(near(handle("w"), top)) << handle("w").x() << ", " << handle("w").y();
        EXPECT_TRUE(near(handle("e"), bottom)) << handle("e").x() << ", " << handle("e").y();
        page.drag_from(handle("e"), bottom + QPointF(0, 50));
        EXPECT_EQ(labels(1), std::vector<std::string>{"Resized Shape on slide 1"});
        EXPECT_NEAR(number(editing + ".slide.querySelector('[data-shape=line]').offsetWidth"), 400 + 50 / scale, 1);
        EXPECT_TRUE(near(handle("w"), top)) << "the line's other end stays";
        EXPECT_TRUE(near(handle("e"), bottom + QPointF(0, 50)));
    }
}

// A slide holding a chart and no heading is named by its own words, never by
// the chart's axis labels; the grid of all slides tells the size it draws
// them at in the zoom field.
TEST(DeckEngine, a_chart_slide_without_a_heading_and_the_grids_zoom_read_as_shown) {
    testing::PageDeck deck;
    deck.served.site("slides/one.html",
                     "<section class=\"slide\"><p>Ferry crossings</p><figure data-chart='{\"type\":\"bar\","
                     "\"labels\":[\"Spring\",\"Summer\"],\"series\":[{\"name\":\"Trips\",\"values\":[12,30]}]}' "
                     "style=\"height:520px\"></figure></section>\n");
    webview::testing::EnginePage page(deck.address("?app=1"));
    ASSERT_EQ(page.value(testing::ready), true);
    EXPECT_EQ(page.value("(async () => { const core = await import(location.origin + '/_artifact/slides/app/core.js');"
                         " const slide = window.deckEditor.editing.slide; await new Promise(r =>"
                         " requestAnimationFrame(() => requestAnimationFrame(r)));"
                         " return [slide.querySelectorAll('svg.chart-drawn').length, core.slideTitle(slide)]; })()"),
              base::Json::parse(R"([1, "Ferry crossings"])"));
    const base::Json at = page.value(
        "(() => { const r = document.getElementById('deck-grid-toggle').getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(at.is_array()) << at.dump();
    const QPointF toggle(at[0].get<double>(), at[1].get<double>());
    page.move(toggle);
    webview::testing::turn_qt_for(30);
    page.press(toggle);
    webview::testing::turn_qt_for(30);
    page.release(toggle);
    // The press reaches the page by a way of its own: the field is read once
    // the grid shows.
    EXPECT_EQ(page.value("new Promise(r => { const end = Date.now() + 30000; const t = () =>"
                         " !document.getElementById('deck-grid').hidden || Date.now() > end ?"
                         " requestAnimationFrame(() => r(document.querySelector('#deck-zoom .btn-label').textContent))"
                         " : setTimeout(t, 20); t(); })"),
              "14%");
}

// A chooser closed without a file: the engine tells the page nothing, so
// the page takes the window's focus coming back, or its next use, as the
// cancel, and leaves no input behind.
TEST(DeckEngine, a_file_chooser_closed_without_a_file_leaves_no_input_behind) {
    testing::PageDeck deck;
    deck.served.site("media/green.png", testing::plain_png(Qt::darkGreen));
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

// The program hears the selection by its words after they are typed over:
// once typing ends, and while the user pauses in it (the pause saves).
TEST(DeckEngine, the_selection_is_told_by_its_words_after_an_edit) {
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "typing ended" : "typing paused");
        testing::PageDeck deck;
        webview::testing::EnginePage page(deck.address("?app=1"));
        ASSERT_EQ(page.value(testing::ready), true);
        const base::Json at = page.value(
            "(() => { const r = window.deckEditor.editing.slide.querySelector('h2').getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        ASSERT_TRUE(at.is_array() && at.size() == 2) << at.dump();
        page.double_click({at[0].get<double>(), at[1].get<double>()});
        page.type("Three steps");
        if (ends) page.key(Qt::Key_Escape);
        const auto live = deck.kind->live_deck(deck.served.id, deck.served.folder);
        const auto told = [&] {
            const auto selection = live->selection();
            return selection ? base::json_string(*selection, "text").value_or("") : std::string();
        };
        const auto saved = [&] {
            return testing::read_file(deck.served.folder / "site/slides/one.html").find("<h2>Three steps</h2>") !=
                   std::string::npos;
        };
        // The words are told as the save goes out, and the file is written
        // when it arrives, which a busy machine makes later: both are waited for.
        QDeadlineTimer bound(std::chrono::seconds{60});
        while ((told() != "Three steps" || !saved()) && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(told(), "Three steps");
        EXPECT_TRUE(saved());
        EXPECT_EQ(page.value("window.deckEditor.editing.isTyping()"), !ends);
    }
}

// Words are judged on what is painted beneath them, an ancestor or not: a
// picture beneath cannot be judged by one colour, so it is no finding, and
// a cropped one is beneath only where it shows. A thing its box's ground is
// painted over is named.
TEST(DeckEngine, the_checks_judge_words_on_what_lies_beneath_them) {
    testing::PageDeck deck;
    deck.served.site("media/orange.png", testing::plain_png(QColor(255, 140, 0)));
    const std::string place = "position:absolute;left:200px;top:200px;width:800px;height:300px";
    struct Case {
        std::string name;
        std::string body;
        // What the findings hold, or "" for none.
        std::string finding;
    };
    const std::string hard = "hard to read";
    const std::string cream =
        "<div style=\"position:absolute;left:0;top:0;width:1920px;height:1080px;"
        "background:#fdf6e3\"></div>";
    const std::string card = "position:absolute;left:200px;top:200px;width:800px;height:300px;background:#ffffff";
    const std::string under_card = "<p style=\"position:relative;z-index:-1;color:#111111\">Under the card</p>";
    const std::vector<Case> cases = {
        {"white words in a box above a picture",
         "<img src=\"media/orange.png\" alt=\"\" style=\"" + place + "\"><div style=\"" + place +
             "\"><p style=\"color:#ffffff\">On it</p></div>",
         ""},
        {"white words above a dark box they are not in",
         "<div style=\"" + place + ";background:#123456\"></div><p style=\"" + place + ";color:#ffffff\">On dark</p>",
         ""},
        {"dark words above a dark box they are not in",
         "<div style=\"" + place + ";background:#123456\"></div><p style=\"" + place + ";color:#1a2a3a\">Lost</p>",
         hard},
        {"white words in a box beside a dark one",
         "<div style=\"position:absolute;left:1200px;top:200px;width:400px;"
         "height:300px;background:#123456\"></div><p style=\"" +
             place + ";color:#fafafa\">Beside</p>",
         hard},
        {"faint words on the slide", "<p style=\"color:#f4f4f4\">Faint words</p>", hard},
        {"pale words over the cut-away part of a cropped picture on a cream ground",
         cream + "<img src=\"media/orange.png\" alt=\"\" style=\"position:absolute;left:0;top:100px;width:1000px;"
                 "height:600px;clip-path:inset(0% 60% 0% 0%)\"><p style=\"position:absolute;left:700px;top:300px;"
                 "width:250px;color:#f3ead0\">Pale words</p>",
         hard},
        {"pale words over the part of a cropped picture that shows",
         cream + "<img src=\"media/orange.png\" alt=\"\" style=\"position:absolute;left:0;top:100px;width:1000px;"
                 "height:600px;clip-path:inset(0% 60% 0% 0%)\"><p style=\"position:absolute;left:100px;top:300px;"
                 "width:250px;color:#f3ead0\">Pale words</p>",
         ""},
        {"pale words over the part of a picture its box cuts away",
         cream + "<div style=\"position:absolute;left:0;top:100px;width:400px;height:600px;overflow:hidden\">"
                 "<img src=\"media/orange.png\" alt=\"\" style=\"width:1000px;max-width:none;height:600px\"></div>"
                 "<p style=\"position:absolute;left:700px;top:300px;width:250px;color:#f3ead0\">Pale words</p>",
         hard},
        {"pale words over a corner a circle cuts from a picture",
         cream + "<div style=\"position:absolute;left:0;top:100px;width:600px;height:600px;clip-path:circle()\">"
                 "<img src=\"media/orange.png\" alt=\"\" style=\"width:600px;height:600px\"></div>"
                 "<p style=\"position:absolute;left:10px;top:110px;width:80px;margin:0;color:#f3ead0\">Pale</p>",
         hard},
        {"pale words over what shows of a picture in a round box",
         cream + "<div style=\"position:absolute;left:0;top:100px;width:600px;height:600px;clip-path:circle()\">"
                 "<img src=\"media/orange.png\" alt=\"\" style=\"width:600px;height:600px\"></div>"
                 "<p style=\"position:absolute;left:200px;top:380px;width:200px;margin:0;color:#f3ead0\">Pale</p>",
         ""},
        {"words with a negative z-index in a card", "<div style=\"" + card + "\">" + under_card + "</div>",
         "“Under the card” is hidden behind the ground of the <div> holding it"},
        {"the same in a card whose ground lets it show through",
         "<div style=\"" + card + ";background:rgb(255 255 255 / 0.4)\">" + under_card + "</div>", ""},
        {"the same in a card that is a stacking context of its own",
         "<div style=\"" + card + ";isolation:isolate\">" + under_card + "</div>", ""},
    };
    base::Json record = {{"title", "Grounds"}, {"slides", base::Json::array()}};
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::string file = "slides/ground" + std::to_string(n) + ".html";
        deck.served.site(file, "<section class=\"slide\">" + cases[n].body + "</section>\n");
        record["slides"].push_back({{"file", file}});
    }
    deck.served.site("deck.json", record.dump());
    webview::testing::EnginePage page(deck.address("?render=k&app=1"));
    ASSERT_EQ(page.value(testing::ready), true);
    const base::Json found =
        page.value("window.deckRender.check('t').then(r => r.slides.map(s => s.issues.join(' | ')))");
    ASSERT_TRUE(found.is_array() && found.size() == cases.size()) << found.dump();
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::string issues = found[n].get<std::string>();
        if (cases[n].finding.empty())
            EXPECT_EQ(issues, "") << cases[n].name;
        else
            EXPECT_NE(issues.find(cases[n].finding), std::string::npos) << cases[n].name << ": " << issues;
    }
}

// A cropped picture is judged by what shows of it: its hidden part may lie
// off the slide, however it is cut, by a crop of the editor's, of a file's,
// of a picture with an outline of its own or by the box holding it, and
// however it is turned.
TEST(DeckEngine, the_checks_judge_a_cropped_picture_by_what_shows) {
    testing::PageDeck deck;
    deck.served.site("media/green.png", testing::plain_png(Qt::darkGreen));
    struct Case {
        std::string name;
        std::string style;
        std::string finding;
    };
    const std::vector<Case> cases = {
        {"its right cropped, what shows ending 16 px short of the edge",
         "left:1660.7px;top:100px;width:300px;height:200px;clip-path:inset(0% 18.9% 0% 0%)", ""},
        {"its left cut away by the file, what shows starting at the edge",
         "left:-69px;top:100px;width:276px;height:200px;object-fit:fill;clip-path:inset(0 0 0 25%)", ""},
        {"cut on its right and bottom, off both only where it is hidden",
         "left:1700px;top:900px;width:300px;height:300px;clip-path:inset(0 30% 40% 0)", ""},
        {"a triangle cropped, its crop kept beside its outline",
         "left:1700px;top:100px;width:400px;height:300px;object-fit:fill;--outline:polygon(50% 0, 100% 100%, 0 100%);"
         "--crop:0% 50% 0% 0%;clip-path:polygon(50% 0%, 50% 0%, 50% 100%, 0% 100%)",
         ""},
        {"turned a quarter, its cut bottom now off the left",
         "left:-150px;top:400px;width:400px;height:200px;"
         "transform:rotate(90deg);clip-path:inset(0 0 50% 0)",
         ""},
        {"cropped yet still off the right", "left:1720px;top:100px;width:300px;height:200px;clip-path:inset(0 10% 0 0)",
         "runs 70px off the right of the slide."},
        {"in a box that hides what runs past the slide", "left:1620px;top:100px;width:600px;height:200px", ""},
    };
    base::Json record = {{"title", "Crops"}, {"slides", base::Json::array()}};
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::string file = "slides/crop" + std::to_string(n) + ".html";
        const bool held = n + 1 == cases.size();
        deck.served.site(file, std::string("<section class=\"slide\">") +
                                   (held ? "<div style=\"position:absolute;left:0;top:0;width:1900px;height:1080px;"
                                           "overflow:hidden\">"
                                         : "") +
                                   "<img src=\"media/green.png\" alt=\"\" style=\"position:absolute;" + cases[n].style +
                                   "\">" + (held ? "</div>" : "") + "</section>\n");
        record["slides"].push_back({{"file", file}});
    }
    deck.served.site("deck.json", record.dump());
    webview::testing::EnginePage page(deck.address("?render=k&app=1"));
    ASSERT_EQ(page.value(testing::ready), true);
    const base::Json found =
        page.value("window.deckRender.check('t').then(r => r.slides.map(s => s.issues.join(' | ')))");
    ASSERT_TRUE(found.is_array() && found.size() == cases.size()) << found.dump();
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::string issues = found[n].get<std::string>();
        if (cases[n].finding.empty())
            EXPECT_EQ(issues, "") << cases[n].name;
        else
            EXPECT_NE(issues.find(cases[n].finding), std::string::npos) << cases[n].name << ": " << issues;
    }
}

// Words typed into a diamond from the keys lie in the outline's text area,
// the middle half across, wrapped there and inside the outline; words too
// many for it are named by the checks as cut by the outline.
TEST(DeckEngine, words_typed_into_a_diamond_lie_inside_its_outline_or_are_named_as_cut) {
    testing::PageDeck deck;
    webview::testing::EnginePage page(deck.address("?app=1"));
    ASSERT_EQ(page.value(testing::ready), true);
    const std::string editing = "window.deckEditor.editing";
    // The lines of the diamond's words: how many, whether each is inside the
    // outline a little within its ends and height, and within the middle
    // half across.
    const std::string lines =
        "(() => { const d = " + editing +
        ".slide.querySelector('[data-shape=diamond]'); if (!d) return null;"
        " const b = d.getBoundingClientRect(); const range = document.createRange(); const out = [];"
        " for (const n of d.childNodes) if (n.nodeType === 3 && n.textContent.trim()) { range.selectNodeContents(n);"
        " out.push(...range.getClientRects()); }"
        " const inside = (x, y) => Math.abs((x - b.left) / b.width - 0.5) * 2 + Math.abs((y - b.top) / b.height - 0.5)"
        " * 2 <= 1; const within = r => [r.left + 1, r.right - 1].every(x => [r.top + r.height * 0.3,"
        " r.bottom - r.height * 0.3].every(y => inside(x, y)));"
        " return [out.length, out.every(within), out.every(r => r.left >= b.left + b.width / 4 - 1 &&"
        " r.right <= b.left + b.width * 3 / 4 + 1)]; })()";
    const std::string findings =
        "(async () => { const { inspect } = await import(location.origin + '/_artifact/slides/app/check.js');"
        " return inspect(" +
        editing + ".slide, [1920, 1080]).map(i => i.text).join(' | '); })()";
    // Keys and scripts reach the page by ways of their own: whether the
    // page types is awaited before it is asked about the words.
    const auto typing = [&](bool is) {
        return page.value("new Promise(r => { const end = Date.now() + 30000; const t = () => " + editing +
                          ".isTyping() === " + (is ? "true" : "false") + " || Date.now() > end ? r(" + editing +
                          ".isTyping()) : setTimeout(t, 20); t(); })") == is;
    };
    const auto typed = [&](const QString& words) {
        page.key(Qt::Key_Return, "\r");
        ASSERT_TRUE(typing(true));
        page.type(words);
        page.key(Qt::Key_Escape);
        ASSERT_TRUE(typing(false));
    };
    // Focus on the page, nothing selected, then the diamond's key.
    const base::Json corner = page.value(
        "(() => { const r = document.getElementById('deck-frame').getBoundingClientRect();"
        " return [r.right - 20, r.bottom - 20]; })()");
    ASSERT_TRUE(corner.is_array()) << corner.dump();
    page.press({corner[0].get<double>(), corner[1].get<double>()});
    page.release({corner[0].get<double>(), corner[1].get<double>()});
    page.key(Qt::Key_D, "d");
    ASSERT_EQ(page.value("new Promise(r => { const end = Date.now() + 30000; const t = () => { const e = " + editing +
                         "; const s = e.selected && e.selected.matches('[data-shape=diamond]');"
                         " s || Date.now() > end ? r(!!s) : setTimeout(t, 20); }; t(); })"),
              true);
    typed("Weigh every crate");
    const base::Json few = page.value(lines);
    ASSERT_TRUE(few.is_array()) << few.dump();
    EXPECT_GE(few[0].get<int>(), 2) << "wrapped in the middle half";
    EXPECT_EQ(few[1], true);
    EXPECT_EQ(few[2], true);
    EXPECT_EQ(page.value(findings).get<std::string>().find("outline"), std::string::npos)
        << page.value(findings).dump();
    typed("Weigh every crate on the scale before loading it onto the ferry");
    const base::Json many = page.value(lines);
    ASSERT_TRUE(many.is_array()) << many.dump();
    EXPECT_EQ(many[1], false);
    EXPECT_NE(page.value(findings).get<std::string>().find("is cut by the outline of its shape."), std::string::npos)
        << page.value(findings).dump();
}

// A box copied out of a group turned 30° by the keys is pasted on the slide
// where and as it shows: turned as it shows, at its size, beside it.
TEST(DeckEngine, a_box_copied_out_of_a_turned_group_pastes_where_and_as_it_shows) {
    testing::PageDeck deck;
    deck.served.site("slides/one.html",
                     "<section class=\"slide\">\n"
                     "<div class=\"group\" style=\"position:absolute;left:900px;top:400px;width:600px;height:400px;"
                     "transform:rotate(30deg)\"><div class=\"inner\" data-shape=\"rect\" style=\"position:absolute;"
                     "left:300px;top:150px;width:200px;height:100px\"></div></div>\n</section>\n");
    webview::testing::EnginePage page(deck.address("?app=1"));
    ASSERT_EQ(page.value(testing::ready), true);
    const std::string editing = "window.deckEditor.editing";
    // A box's middle on the screen, its own size and its turn as drawn.
    const auto drawn = [&](const std::string& find) {
        return page.value(
            "(() => { const e = " + find +
            "; if (!e) return null; const r = e.getBoundingClientRect(); let m = new DOMMatrix();"
            " for (let at = e; at && !at.classList.contains('slide'); at = at.parentElement) {"
            " const t = getComputedStyle(at).transform; if (t !== 'none') m = new DOMMatrix(t).multiply(m); }"
            " return [r.left + r.width / 2, r.top + r.height / 2, e.offsetWidth, e.offsetHeight,"
            " Math.round(Math.atan2(m.b, m.a) * 1800 / Math.PI) / 10]; })()");
    };
    const base::Json inner = drawn(editing + ".slide.querySelector('.inner')");
    ASSERT_TRUE(inner.is_array()) << inner.dump();
    const QPointF at(inner[0].get<double>(), inner[1].get<double>());
    page.move(at);
    webview::testing::turn_qt_for(30);
    page.press(at);
    webview::testing::turn_qt_for(30);
    page.release(at);
    ASSERT_EQ(page.value("new Promise(r => { const end = Date.now() + 30000; const t = () => { const e = " + editing +
                         "; const s = e.selected && e.selected.matches('.inner'); s || Date.now() > end ? r(!!s) :"
                         " setTimeout(t, 20); }; t(); })"),
              true);
    page.key(Qt::Key_C, "c", Qt::ControlModifier);
    page.key(Qt::Key_V, "v", Qt::ControlModifier);
    const std::string pasted = editing + ".slide.querySelector(':scope > [data-shape=rect]')";
    ASSERT_EQ(page.value("new Promise(r => { const end = Date.now() + 30000; const t = () => " + pasted +
                         " || Date.now() > end ? r(!!" + pasted + ") : setTimeout(t, 20); t(); })"),
              true);
    const base::Json copy = drawn(pasted);
    ASSERT_TRUE(copy.is_array()) << copy.dump();
    const double scale = page.value("window.deckEditor.view.scale").get<double>();
    EXPECT_NEAR(copy[0].get<double>() - inner[0].get<double>(), 24 * scale, 1.5) << copy.dump() << inner.dump();
    EXPECT_NEAR(copy[1].get<double>() - inner[1].get<double>(), 24 * scale, 1.5) << copy.dump() << inner.dump();
    EXPECT_EQ(copy[2], 200);
    EXPECT_EQ(copy[3], 100);
    EXPECT_EQ(copy[4], 30);
}

// A slide's thumbnail shows its chart from the start, and again when the
// slide comes back: taken away and brought back by Undo, or copied, taken
// away by Undo and brought back by Redo.
TEST(DeckEngine, a_thumbnail_shows_its_chart_when_its_slide_comes_back_by_undo_or_redo) {
    testing::PageDeck deck;
    deck.served.site("slides/two.html",
                     "<section class=\"slide\"><h2>Crossings</h2><figure data-chart='{\"type\":\"bar\","
                     "\"labels\":[\"Spring\",\"Summer\"],\"series\":[{\"name\":\"Trips\",\"values\":[12,30]}]}' "
                     "style=\"height:520px\"></figure></section>\n");
    webview::testing::EnginePage page(deck.address("?app=1"));
    ASSERT_EQ(page.value(testing::ready), true);
    // The charts drawn in each of the strip's tiles, once it holds `count`
    // tiles and two frames have passed.
    const auto drawn = [&](int count) {
        return page.value(
            "new Promise(r => { const end = Date.now() + 30000; const tiles = () =>"
            " [...document.querySelectorAll('#deck-strip .slide-tile')]; const t = () => tiles().length === " +
            std::to_string(count) +
            " || Date.now() > end ? requestAnimationFrame(() => requestAnimationFrame(() => r(tiles().map(i =>"
            " i.querySelector('.host').shadowRoot.querySelectorAll('svg.chart-drawn').length)))) : setTimeout(t, 20);"
            " t(); })");
    };
    const auto saved_slides = [&](std::size_t count) {
        QDeadlineTimer bound(std::chrono::seconds{30});
        const auto slides = [&] {
            const auto record = base::parse_json(testing::read_file(deck.served.folder / "site/deck.json"));
            return record && record->contains("slides") ? (*record)["slides"].size() : 0;
        };
        while (slides() != count && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return slides() == count;
    };
    // A press on the undo or redo button once it can be pressed.
    const auto press = [&](const std::string& id) {
        const base::Json at = page.value(
            "new Promise(r => { const end = Date.now() + 30000; const t = () => { const b = document.getElementById('" +
            id +
            "'); if (b.disabled && Date.now() < end) return setTimeout(t, 20); const k = b.getBoundingClientRect();"
            " r([k.left + k.width / 2, k.top + k.height / 2]); }; t(); })");
        ASSERT_TRUE(at.is_array()) << at.dump();
        const QPointF point(at[0].get<double>(), at[1].get<double>());
        page.move(point);
        webview::testing::turn_qt_for(30);
        page.press(point);
        webview::testing::turn_qt_for(30);
        page.release(point);
    };
    EXPECT_EQ(drawn(3), base::Json::parse("[0, 1, 0]"));
    ASSERT_EQ(page.value("(() => { window.deckEditor.store.removeSlide(1); return true; })()"), true);
    ASSERT_EQ(drawn(2), base::Json::parse("[0, 0]"));
    ASSERT_TRUE(saved_slides(2));
    press("deck-undo");
    EXPECT_EQ(drawn(3), base::Json::parse("[0, 1, 0]")) << "brought back by Undo";
    ASSERT_TRUE(saved_slides(3));
    ASSERT_EQ(page.value("(() => { window.deckEditor.store.duplicateSlide(1); return true; })()"), true);
    ASSERT_EQ(drawn(4), base::Json::parse("[0, 1, 1, 0]"));
    ASSERT_TRUE(saved_slides(4));
    press("deck-undo");
    ASSERT_EQ(drawn(3), base::Json::parse("[0, 1, 0]"));
    press("deck-redo");
    EXPECT_EQ(drawn(4), base::Json::parse("[0, 1, 1, 0]")) << "brought back by Redo";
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
    // The page's errors from here on: a chart added (which its slide's
    // tile draws as the save settles) and refitting to new sizes must not
    // report a loop of the size observers.
    ASSERT_EQ(page.value("(async () => { window.errors = []; window.addEventListener('error', e => "
                         "window.errors.push(e.message)); window.deckEditor.editing.insert('chart');"
                         " [...document.querySelectorAll('.dialog .btn')].find(b => b.textContent === 'Done').click();"
                         " await new Promise(r => setTimeout(r, 700)); window.deckEditor.present(true); return true; "
                         "})()"),
              true);
    EXPECT_EQ(page.value(fitted), base::Json::parse("[true,true,true]"));
    // The window laid out again while the first slide is shown, and once
    // more at sizes a hand dragging its corner passes through.
    page.view.resize(1100, 700);
    EXPECT_EQ(page.value(fitted), base::Json::parse("[true,true,true]"));
    for (int n = 1; n <= 12; ++n) {
        page.view.resize(1100 + 23 * n, 700 + 11 * n);
        webview::testing::turn_qt_for(30);
    }
    EXPECT_EQ(page.value(fitted), base::Json::parse("[true,true,true]"));
    EXPECT_EQ(page.value("window.errors"), base::Json::array());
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
