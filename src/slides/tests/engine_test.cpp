// The deck's page in the engine the program ships (QtWebEngine), offscreen,
// against the real server: the steps the Chromium tests run, read back with
// runJavaScript.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "page_deck.h"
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
    if (!turn_until([&] { return loaded; }, 30)) return lines;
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
            20);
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

}  // namespace
}  // namespace slides

int main(int argc, char** argv) {
    return webview::testing::run_with_web_engine(argc, argv, [](int count, char** values) {
        ::testing::InitGoogleTest(&count, values);
        return RUN_ALL_TESTS();
    });
}
