/*
 * Drives real web views in a window against small sites on the loopback address, with the desktop
 * and the picker replaced by fakes. The engine answers later and from other processes, so a test
 * starts something, turns the Qt loop and the app's tasks together until the outcome shows, and
 * then compares. The fixture owns the app, the fakes, the window and its root view; open makes a
 * web view and hands it to that root, whose layout places it. Page scripts report back through the
 * document's title, which the tests read from the engine's page.
 */
#include "webview/webview.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "gui/testing/fake_services.h"
#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "runtime/test_app.h"
#include "test_support/held_lane.h"
#include "test_support/temp_dir.h"
#include "webview/testing/engine_run.h"

namespace webview {
namespace {

// A local site: each path answers a fixed page, or a redirect.
class Site {
public:
    // A redirect that is not empty wins over the body. A path with no entry is answered with 404,
    // and setting a path again replaces its answer.
    struct Answer {
        QByteArray body;
        QByteArray redirect;
    };

    Site() {
        // Port 0 lets the system pick a free port, so two sites can run in one test. The address
        // is therefore known only after this call.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()); }
    // For tests that write the host themselves: localhost with this port reaches the same server
    // as base(), but is a different origin to the view.
    int port() const { return m_server.serverPort(); }
    void page(const QByteArray& path, QByteArray body) { m_answers[path] = {std::move(body), {}}; }
    void redirect(const QByteArray& path, QByteArray to) { m_answers[path] = {{}, std::move(to)}; }

private:
    void read(QTcpSocket* socket) {
        // A request may arrive in pieces. They are gathered per socket until the blank line that
        // ends the headers; a request body is not expected.
        QByteArray& got = m_requests[socket];
        got += socket->readAll();
        if (!got.contains("\r\n\r\n")) return;
        // From "GET /next?x=1 HTTP/1.1" this takes /next?x=1, and the path below becomes /next, so
        // a query does not change which answer is found. A line without a second word gives an
        // empty target and ends as a 404.
        const QByteArray target = got.split(' ').value(1);
        // `got` refers into this map, so it must not be used after the removal; `target` is
        // already a value of its own.
        m_requests.remove(socket);
        const QByteArray path = target.split('?').value(0);
        QByteArray reply;
        auto it = m_answers.find(path);
        if (it == m_answers.end()) {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else if (!it->second.redirect.isEmpty()) {
            reply = "HTTP/1.1 302 Found\r\nLocation: " + it->second.redirect +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                    QByteArray::number(it->second.body.size()) + "\r\nConnection: close\r\n\r\n" + it->second.body;
        }
        socket->write(reply);
        // Qt sends what is still waiting to be written before it closes. Each connection carries
        // one answer, as the Connection header says.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<QByteArray, Answer> m_answers;
    QHash<QTcpSocket*, QByteArray> m_requests;
};

using testing::turn_until;

// The value of a finished task.
WebView::Bytes result_of(runtime::TestApp& app, runtime::Task<WebView::Bytes>& task) {
    // Not a fatal check: when the bound runs out, the test is marked as failed and goes on, and a
    // task without a value becomes an error the caller can look at.
    EXPECT_TRUE(turn_until(app, [&] { return !task.is_pending(); }));
    auto value = task.take();
    if (!value) return base::fail("the task did not end");
    return std::move(*value);
}

// Lets time pass without waiting for anything in particular. It serves to show that something does
// not happen, such as a second address being opened, or to give the engine time to draw.
void settle(runtime::TestApp& app, int ms) {
    QDeadlineTimer bound(ms);
    while (!bound.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        app.run_until_idle();
        QThread::msleep(2);
    }
}

// A window's root view that draws the web view it is given, or a button
// beside nothing.
struct Holder {
    runtime::Entity<WebView> view;
    bool popover = false;
    // A strip of 40 pixels on top and the web view in all the rest. Without a view the region is
    // left out altogether.
    gui::Element render(gui::Window&, runtime::Context<Holder>&) {
        gui::Element root = gui::div().size_full().flex_col();
        gui::Element top = gui::div().h(gui::px(40)).w(gui::px(300)).id("top");
        // The box is 100 high in a strip of 40, so it reaches over the web view below.
        if (popover)
            top.child(gui::anchored(0).child(
                gui::div().id("green-box").w(gui::px(160)).h(gui::px(100)).bg(QColor(0, 255, 0))));
        root.child(std::move(top));
        if (view) root.child(gui::div().id("region").grow().w_full().child(gui::view(view)));
        return root;
    }
};

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fakes go in before the window and any view exist, so whatever these look up finds
        // the fakes.
        services.install(app);
        holder = app.new_entity<Holder>();
        window = std::make_unique<gui::Window>(
            app, gui::AnyView(holder), gui::WindowOptions{.title = "Test", .size = {800, 600}, .centered = false});
        window->show();
        window->draw_frame();
    }
    void TearDown() override {
        // The root lets go of the web view while the window still stands, and the app runs so that
        // the release takes effect. Only then does the window go, and a second run finishes what
        // its end has queued.
        holder.update(app, [](Holder& h, runtime::Context<Holder>& cx) {
            h.view = {};
            cx.notify();
        });
        app.run_until_idle();
        window.reset();
        app.run_until_idle();
    }

    // Returns with the view placed by a drawn frame but its page perhaps still loading; wait with
    // loaded_at before looking at the page. A second call replaces the view in the root, while the
    // first lives on for as long as the test holds it.
    runtime::Entity<WebView> open(const std::string& url) {
        auto made = WebView::create(url, *window, app);
        EXPECT_TRUE(made.has_value());
        holder.update(app, [&](Holder& h, runtime::Context<Holder>& cx) {
            h.view = *made;
            cx.notify();
        });
        app.run_until_idle();
        window->draw_frame();
        return *made;
    }
    // The cast is not checked: it relies on the view's widget being a QWebEngineView.
    QWebEnginePage* page(const runtime::Entity<WebView>& v) {
        return static_cast<QWebEngineView*>(v.read(app).widget())->page();
    }
    // The address alone can be right before the document has been read, so a title is asked for
    // too. Pages served to tests need one for this reason.
    bool loaded_at(const runtime::Entity<WebView>& v, const std::string& url) {
        return turn_until(
            app, [&] { return page(v)->url().toString().toStdString() == url && !page(v)->title().isEmpty(); });
    }
    // A key on the page's focused input `f`, as a user's: the page's own
    // script may not open a picker.
    void press_input(const runtime::Entity<WebView>& v) {
        // Keys reach the renderer only once it holds the focus itself.
        v.read(app).focus();
        // `open` means a question is out and unanswered, and `focused` is the last answer. Both
        // are shared with the callback, which may come after this function has given up and
        // returned.
        struct Asking {
            bool open = false;
            bool focused = false;
        };
        auto asking = std::make_shared<Asking>();
        EXPECT_TRUE(turn_until(app, [&] {
            // Only one question is out at a time: exchange marks it as open and sends only if none
            // was, and the callback clears the mark. A "no" is thus followed by another try, which
            // focuses the input again.
            if (!std::exchange(asking->open, true))
                page(v)->runJavaScript("f.focus(); document.hasFocus() && document.activeElement === f",
                                       [asking](const QVariant& is) {
                                           asking->open = false;
                                           asking->focused = is.toBool();
                                       });
            return asking->focused;
        }));
        QWidget* live = v.read(app).widget();
        // The engine's view hands its focus to an inner widget, and that is where key events have
        // to go. The view itself is the fallback when it has no proxy.
        QWidget* target = live->focusProxy() ? live->focusProxy() : live;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }
    std::vector<std::string> opened() const {
        std::vector<std::string> out;
        for (const QUrl& u : services.desktop->opened) out.push_back(u.toString().toStdString());
        return out;
    }

    // Real workers and drive threads: a held drive holds only its own.
    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    // These stand after the app, so they are destroyed before it.
    gui::testing::FakeServices services;
    runtime::Entity<Holder> holder;
    std::unique_ptr<gui::Window> window;
};

TEST_F(WebViewTest, keeps_the_page_on_its_origin_and_sends_web_addresses_out_in_order) {
    Site site;
    Site other;
    other.page("/", "<title>other</title>");
    const std::string base = site.base();
    site.page("/", "<title>start</title>");
    site.page("/next", "<title>next</title>");
    // This link starts on the page's own origin and is led off it by the server. What is opened
    // outside is the target, /moved on the other site, not /away.
    site.redirect("/away", QByteArray::fromStdString(other.base() + "/moved"));
    // The address as a user might write it: its host in capitals.
    const std::string start = "http://LOCALHOST:" + std::to_string(site.port()) + "/?from=test";
    auto v = open(start);
    // The engine reports the host in lower case, so this and not `start` is what the page's
    // address is compared with.
    const std::string local = "http://localhost:" + std::to_string(site.port());
    ASSERT_TRUE(loaded_at(v, local + "/?from=test"));

    // `opened_after` is the running total since the test began, not the number this step adds.
    struct Step {
        std::string script;
        std::string page_after;  // empty: where it was
        int opened_after;
    };
    const std::string other_port = other.base() + "/";
    // The same server and page as /next, reached by number instead of by name: the host differs as
    // text, so it is sent outside.
    const std::string by_address = base + "/next";
    // ABOUT:blank is let through here because the engine writes the scheme in lower case before
    // the view is asked. The data and mailto steps leave both the page and the total as they were:
    // refused, but not opened outside either.
    const std::vector<Step> steps = {
        {"location.href = '/next?x=1'", local + "/next?x=1", 0},
        {"location.href = '" + other_port + "'", "", 1},
        {"location.href = '" + by_address + "'", "", 2},
        {"location.href = '/away'", "", 3},
        {"location.href = 'about:blank'", "about:blank", 3},
        {"location.href = '" + local + "/next'", local + "/next", 3},
        {"location.href = 'ABOUT:blank'", "about:blank", 3},
        {"location.href = '" + local + "/next'", local + "/next", 3},
        {"location.href = 'data:text/html,<title>data</title>'", "", 3},
        {"window.open('" + local + "/next?popup')", "", 4},
        {"location.href = 'https://example.invalid/outside'", "", 5},
        {"window.open('mailto:someone@example.invalid')", "", 5},
    };
    std::string at = local + "/next?x=1";
    // The steps build on each other: `at` carries the page's address over steps that should not
    // move it, and relative addresses are resolved against it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.script);
        v.read(app).run_script(step.script);
        if (!step.page_after.empty()) {
            at = step.page_after;
            EXPECT_TRUE(turn_until(app, [&] { return page(v)->url().toString().toStdString() == at; }));
        }
        // Waiting for at least the total catches an address that never comes. The pause and the
        // exact comparison after it catch one too many, or a page that moved late.
        EXPECT_TRUE(turn_until(app, [&] { return int(services.desktop->opened.size()) >= step.opened_after; }));
        settle(app, 300);
        EXPECT_EQ(int(services.desktop->opened.size()), step.opened_after);
        EXPECT_EQ(page(v)->url().toString().toStdString(), at);
    }
    EXPECT_EQ(opened(), (std::vector<std::string>{other_port, by_address, other.base() + "/moved",
                                                  local + "/next?popup", "https://example.invalid/outside"}));
}

TEST_F(WebViewTest, prints_a_page_of_the_size_asked_and_pictures_it) {
    Site site;
    site.page("/", "<title>print</title><body style='margin:0;background:#ff0000'>page</body>");
    auto v = open(site.base() + "/");
    ASSERT_TRUE(loaded_at(v, site.base() + "/"));
    auto task = v.read(app).print_pdf(1920, 1080, app);
    auto bytes = result_of(app, task);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().with_causes();
    EXPECT_TRUE(bytes->startsWith("%PDF"));
    // The size is asked in pixels of 1/96 inch and written in points of 1/72 inch: 1920 * 72 / 96
    // = 1440 and 1080 * 72 / 96 = 810.
    EXPECT_TRUE(bytes->contains("/MediaBox [0 0 1440 810]")) << bytes->left(2000).toStdString();
    // Exactly one page object. The character after Page is part of each pattern, so that the page
    // tree's /Type /Pages is not counted.
    EXPECT_EQ(bytes->count("/Type /Page\n") + bytes->count("/Type /Page\r") + bytes->count("/Type /Page>>") +
                  bytes->count("/Type /Page "),
              1);

    // Printing a part is refused with a fixed message, while a picture of a part is possible, as
    // the next test shows.
    auto part = v.read(app).print_pdf_part(QRectF(0, 0, 10, 10), app);
    EXPECT_EQ(result_of(app, part).error().message(), printed_whole);

    auto picture = v.read(app).picture(std::nullopt, app);
    auto png = result_of(app, picture);
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(png->startsWith("\x89PNG"));
}

TEST_F(WebViewTest, a_page_kept_outside_the_window_draws_what_a_script_changes_and_pictures_a_part) {
    Site site;
    site.page("/", "<title>outside</title><body style='margin:0;background:#ff0000'></body>");
    // Not opened through the root view: no element places this one, so its position comes from
    // keep_outside alone.
    auto made = WebView::create(site.base() + "/", *window, app);
    ASSERT_TRUE(made);
    auto v = *made;
    // 1000 wide from -1400 ends at about -400, well left of the window's edge at 0.
    v.update(app, [](WebView& w) { w.keep_outside({-1400, 0, 1000, 500}); });
    ASSERT_TRUE(loaded_at(v, site.base() + "/"));
    EXPECT_LT(v.read(app).widget()->geometry().right(), 0) << "outside the window";
    EXPECT_TRUE(v.read(app).widget()->isVisible()) << "shown, never hidden";
    v.read(app).run_script("document.body.style.background = '#0000ff'");
    // A loaded machine may deliver the changed frame late, and a script sent
    // just as loading ends can land in the document being replaced (seen in
    // about one run in three): it is sent once more after about three seconds.
    // A page that is never drawn outside the window stays red for good.
    QImage image;
    // The first try comes after 600 ms and the others 250 ms apart, so the script is repeated
    // after 600 + 10 * 250 = 3100 ms, and the last try comes after 600 + 39 * 250 = 10350 ms of
    // waiting, besides the time the pictures take.
    for (int attempt = 0; attempt < 40; ++attempt) {
        settle(app, attempt == 0 ? 600 : 250);
        if (attempt == 10) v.read(app).run_script("document.body.style.background = '#0000ff'");
        auto picture = v.read(app).picture(QRectF(0, 0, 200, 100), app);
        auto png = result_of(app, picture);
        ASSERT_TRUE(png.has_value()) << png.error().with_causes();
        image = QImage::fromData(*png, "PNG");
        // The middle of the 200 by 100 part, away from its edges.
        if (image.pixelColor(100, 50) == QColor(0, 0, 255)) break;
    }
    EXPECT_EQ(image.width(), 200);
    EXPECT_EQ(image.pixelColor(100, 50), QColor(0, 0, 255));
}

TEST_F(WebViewTest, a_view_gone_mid_print_and_a_killed_renderer_end_their_requests) {
    Site site;
    site.page("/", "<title>print</title><body>page</body>");
    auto v = open(site.base() + "/");
    ASSERT_TRUE(loaded_at(v, site.base() + "/"));
    // The engine itself stops when its renderer dies under a print, so the
    // print asked after the death is the one that must not wait for ever.
    const qint64 pid = page(v)->renderProcessPid();
    // Must be checked before the kill: a pid of 0 or below would send the signal to a whole group
    // of processes, this one among them.
    ASSERT_GT(pid, 0);
    bool ended = false;
    QObject::connect(page(v), &QWebEnginePage::renderProcessTerminated, [&] { ended = true; });
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(turn_until(app, [&] { return ended; }));
    auto killed = v.read(app).print_pdf(800, 600, app);
    auto first = result_of(app, killed);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().message(), went_away);

    // Takes the first view's place in the root; `v` still holds that one until it is cleared
    // below.
    auto again = open(site.base() + "/");
    ASSERT_TRUE(loaded_at(again, site.base() + "/"));
    // Asked while the view lives and left unanswered, so that the release below comes in the
    // middle of the print.
    auto dropped = again.read(app).print_pdf(800, 600, app);
    holder.update(app, [](Holder& h, runtime::Context<Holder>& cx) {
        h.view = {};
        cx.notify();
    });
    // With the root's reference given up above, these two are the last the test holds. While one
    // remained, the view would live on and the print could simply succeed.
    v = {};
    again = {};
    // Released, with the frame that drew it, before the engine has a turn to answer.
    app.run_until_idle();
    // Draws a frame without the view in place of the one that showed it; the run after it lets the
    // release reach the waiting print.
    window->draw_frame();
    app.run_until_idle();
    auto second = result_of(app, dropped);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(), went_away);
    // The engine answers the print later; the page it still prints must be
    // gone before the profile and the engine end with the test.
    EXPECT_TRUE(turn_until(app, [] { return webview::pages_kept_for_printing() == 0; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);  // the deletion it posted
}

TEST_F(WebViewTest, a_page_asking_for_location_and_notifications_hears_no) {
    Site site;
    site.page("/", R"(<title>asking</title><script>
        const said = [];
        function tell(x) { said.push(x); if (said.length == 2) document.title = said.sort().join(' '); }
        navigator.geolocation.getCurrentPosition(() => tell('geo-granted'), () => tell('geo-denied'));
        Notification.requestPermission().then(p => tell('notify-' + p));
        </script>)");
    auto v = open(site.base() + "/");
    // A space in the title means that both answers are in, as "asking" has none. They are sorted,
    // so it does not matter which came first.
    EXPECT_TRUE(turn_until(app, [&] { return page(v)->title().contains(' '); }));
    EXPECT_EQ(page(v)->title().toStdString(), "geo-denied notify-denied");
}

// Counts the times the live widget is moved or sized.
class Moves final : public QObject {
public:
    int count = 0;
    // Returning false lets the event go on to the widget, so counting does not change what is
    // counted.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize) ++count;
        return false;
    }
};

TEST_F(WebViewTest, follows_its_element_and_moves_only_when_the_bounds_change) {
    Site site;
    site.page("/", "<title>follow</title>");
    auto v = open(site.base() + "/");
    QWidget* live = v.read(app).widget();
    // The window is 800 by 600 and the strip above takes 40, which leaves 600 - 40 = 560.
    EXPECT_EQ(live->geometry(), QRect(0, 40, 800, 560));
    Moves moves;
    live->installEventFilter(&moves);
    // Each round really draws a frame, but with the same bounds; setting the geometry again on
    // every frame would show up in the count.
    for (int i = 0; i < 100; ++i) {
        window->request_frame();
        window->draw_frame();
    }
    EXPECT_EQ(moves.count, 0);
    live->removeEventFilter(&moves);
}

TEST_F(WebViewTest, a_dialog_or_a_popover_over_the_view_is_seen_whole_and_the_live_view_comes_back) {
    Site site;
    site.page("/", "<title>under</title><body style='margin:0;background:#ff0000'></body>");
    auto v = open(site.base() + "/");
    ASSERT_TRUE(loaded_at(v, site.base() + "/"));
    // Gives the engine time to draw the red page, which is looked for beside the overlay below.
    settle(app, 500);
    QWidget* live = v.read(app).widget();
    const QRect home = live->geometry();
    auto set_popover = [&](bool shown) {
        holder.update(app, [&](Holder& h, runtime::Context<Holder>& cx) {
            h.popover = shown;
            cx.notify();
        });
    };

    // One way to cover the view: `box` is the id under which the frame knows the overlay, and
    // `colour` is what its middle must show.
    struct Overlay {
        std::string name;
        std::function<void()> open;
        std::function<void()> close;
        std::string box;
        QColor colour;
    };
    // Written when the dialog opens and read when it closes. The lambdas refer to it, so it has to
    // outlive the table.
    std::uint64_t dialog = 0;
    const std::vector<Overlay> overlays = {
        {"dialog",
         [&] {
             dialog = window->open_dialog([](gui::Window&, runtime::App&) {
                 return gui::div().id("blue-box").w(gui::px(200)).h(gui::px(120)).bg(QColor(0, 0, 255));
             });
         },
         [&] { window->close_dialog(dialog); }, "blue-box", QColor(0, 0, 255)},
        {"popover", [&] { set_popover(true); }, [&] { set_popover(false); }, "green-box", QColor(0, 255, 0)},
    };
    for (const Overlay& overlay : overlays) {
        SCOPED_TRACE(overlay.name);
        overlay.open();
        app.run_until_idle();
        window->draw_frame();
        // Parked means moved, not hidden: the live widget lies wholly outside the window yet stays
        // visible. The red beside the box must then come from what the window itself draws in its
        // place.
        EXPECT_TRUE(v.read(app).parked());
        EXPECT_FALSE(live->geometry().intersects(QRect(QPoint(0, 0), window->widget()->size())));
        EXPECT_TRUE(live->isVisible());
        const QImage shot = window->widget()->grab().toImage();
        // Only for looking at the result by eye: with the variable set, the pictures are saved
        // under that folder. No check depends on it.
        if (const char* dir = std::getenv("QM_SCREENSHOTS"))
            shot.save(QString(dir) + "/webview-" + QString::fromStdString(overlay.name) + ".png");
        const gui::FrameNode* box = window->frame().find(overlay.box);
        // Fatal, as the lines below read the node's bounds.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(shot.pixelColor(box->bounds.center().toPoint()), overlay.colour);
        // Beside the box, the page as it was.
        const QPoint beside = (box->bounds.bottomRight() + QPointF(20, 20)).toPoint();
        // A lower bound instead of full red, so a page that is shaded behind the overlay still
        // passes.
        EXPECT_GT(shot.pixelColor(beside).red(), 100);

        overlay.close();
        app.run_until_idle();
        window->draw_frame();
        EXPECT_FALSE(v.read(app).parked());
        // The live view returns to exactly where it was, and the next overlay starts from there.
        EXPECT_EQ(live->geometry(), home);
    }
}

// Counts Ctrl+K presses that reach a widget.
class CtrlK final : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(e);
            // The modifiers must be Ctrl alone; Ctrl+Shift+K is not counted.
            if (key->key() == Qt::Key_K && key->modifiers() == Qt::ControlModifier) ++count;
        }
        return false;
    }
};

TEST_F(WebViewTest, keys_the_page_leaves_reach_the_window_and_a_press_elsewhere_takes_the_focus_back) {
    Site site;
    site.page("/", "<title>keys</title><body><input id='field' autofocus></body>");
    auto v = open(site.base() + "/");
    ASSERT_TRUE(loaded_at(v, site.base() + "/"));
    QWidget* host = window->widget();
    QWidget* live = v.read(app).widget();
    CtrlK keys;
    // The filter sits on the window's widget, while the key is sent to the page's. A count above
    // zero therefore means that the key went through the page and came back unused.
    host->installEventFilter(&keys);
    v.read(app).focus();
    QWidget* target = live->focusProxy() ? live->focusProxy() : live;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, "k");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier, "k");
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    // The page decides in its own process whether it uses the key, so the answer comes later; ten
    // seconds bound the wait.
    EXPECT_TRUE(turn_until(
        app, [&] { return keys.count > 0; }, 10));
    host->removeEventFilter(&keys);

    // The point (5, 5) lies in the strip of 40 pixels above the web view, so this is a press on
    // the window's own part.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(host, &click);
    EXPECT_EQ(host->window()->focusWidget(), host);
}

// The page's file input is answered by the program's picker, which answers
// later: the page waits for it, hears what was chosen, and a cancel or the
// view's release while the picker is open ends the wait with nothing.
TEST_F(WebViewTest, a_file_input_is_answered_by_the_programs_picker) {
    Site site;
    // The input fills the page, and its handler writes the chosen names into the title, or "none"
    // for an empty choice.
    site.page("/", R"(<title>files</title><body style='margin:0'>
        <input id='f' type='file' multiple accept='.csv,image/png'
               style='position:fixed;left:0;top:0;width:100%;height:100%'>
        <script>f.onchange = () => document.title = [...f.files].map(x => x.name).join(',') || 'none';</script>
        </body>)");
    auto v = open(site.base() + "/");
    ASSERT_TRUE(loaded_at(v, site.base() + "/"));
    QTemporaryDir dir;
    const QString csv = dir.filePath("table.csv");
    const QString png = dir.filePath("dot.png");
    for (const QString& path : {csv, png}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // The picker's answers, given from inside the page's wait.
    std::vector<gui::PathPromptOptions> asked;
    // Set for the last round, so that the view goes while its picker is still open.
    bool release_first = false;
    // What the picker answers next; no value stands for a cancel.
    std::optional<std::vector<QString>> next;
    // A timer fires in whichever Qt loop is turning, so it can answer even while the page's wait
    // keeps the test's own code from going on.
    QTimer picker;
    picker.setInterval(5);
    QObject::connect(&picker, &QTimer::timeout, [&] {
        // Ticks without an open request do nothing, so `asked` grows by one for each picker.
        if (services.paths->requests.empty()) return;
        asked.push_back(services.paths->requests.front().options);
        if (release_first) {
            // Both references have to go, the test's and the root's, and the app has to run before
            // the answer is given: it then arrives for a view that is no longer there.
            v = {};
            holder.update(app, [](Holder& h, runtime::Context<Holder>& cx) {
                h.view = {};
                cx.notify();
            });
            app.run_until_idle();
        }
        services.paths->answer(next);
    });
    picker.start();
    auto click = [&] { press_input(v); };

    next = std::vector<QString>{csv, png};
    click();
    ASSERT_TRUE(turn_until(app, [&] { return page(v)->title() != "files"; }));
    EXPECT_EQ(page(v)->title().toStdString(), "table.csv,dot.png");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].files);
    EXPECT_TRUE(asked[0].multiple);
    // The accept list mixes an ending and a media type: .csv becomes *.csv, and image/png becomes
    // patterns with *.png among them.
    EXPECT_TRUE(asked[0].name_patterns.contains("*.csv"));
    EXPECT_TRUE(asked[0].name_patterns.contains("*.png"));

    next = std::nullopt;
    click();
    // A cancel leaves no mark on the page to wait for, so the wait looks at the picker's side.
    ASSERT_TRUE(turn_until(app, [&] { return asked.size() == 2 && services.paths->requests.empty(); }));
    // Shows that the page is running again after the cancel and not still stuck in its wait.
    page(v)->runJavaScript("document.title = 'after'");
    EXPECT_TRUE(turn_until(app, [&] { return page(v)->title() == "after"; }));

    release_first = true;
    next = std::vector<QString>{csv};
    click();
    // `v` is empty by now, so the page cannot be asked any more; the end is seen from outside, by
    // the third request and by no page being kept.
    EXPECT_TRUE(turn_until(app, [&] { return asked.size() == 3 && webview::pages_kept_for_printing() == 0; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);  // the deletion it posted
}

// A folder input's folder is given to the engine, which walks it on the
// window's thread, only once its tree has answered off that thread: a
// folder holding a link into a held drive waits for the drive's lane, and
// past the drive's deadline the page gets nothing, as on a cancel, and the
// drive's sentence is shown in the window; once the drive answers, the
// page gets the whole tree with each file's path in the folder.
TEST_F(WebViewTest, a_folder_input_is_given_its_folder_once_every_drive_below_has_answered) {
    Site site;
    // The title lists each file's path inside the chosen folder, sorted so that the order of the
    // walk does not matter. Entries ending in "/." are left out, and an empty choice is written as
    // "none".
    site.page("/", R"(<title>folder</title><body style='margin:0'>
        <input id='f' type='file' webkitdirectory
               style='position:fixed;left:0;top:0;width:100%;height:100%'>
        <script>f.onchange = () => document.title = [...f.files].map(x => x.webkitRelativePath)
            .filter(p => !p.endsWith('/.')).sort().join(',') || 'none';</script>
        </body>)");
    auto v = open(site.base() + "/");
    ASSERT_TRUE(loaded_at(v, site.base() + "/"));
    qm_test::TempDir dir;
    dir.write("up/top.txt", "t");
    dir.write("up/sub/low.txt", "l");
    dir.write("nas/far.txt", "f");
    const std::filesystem::path nas = std::filesystem::canonical(dir.path() / "nas");
    platform::set_declared_drives({{.root = nas.string(), .name = "box:/srv", .lane = "box"}});
    // Clears the drives on every way out of the test, an ASSERT included, so that later tests do
    // not see them.
    struct Undeclare {
        ~Undeclare() { platform::set_declared_drives({}); }
    } undeclare;
    // Both what the picker answers and the path the notice in the window has to quote.
    const QString up = QString::fromStdString(dir.path().string() + "/up");

    // The picker answers the folder from inside the page's wait; the drive's
    // deadline passes on the test's clock.
    bool past_deadline = false;
    std::optional<qm_test::HeldLane> box;
    QTimer picker;
    picker.setInterval(5);
    // The app is run from here as well, so that the look at the folder can go on while the page
    // waits.
    QObject::connect(&picker, &QTimer::timeout, [&] {
        if (!services.paths->requests.empty()) {
            EXPECT_TRUE(services.paths->requests.front().options.folders);
            services.paths->answer(std::vector<QString>{up});
        }
        app.run_until_idle();
        // Each tick moves the clock on by a whole deadline, so the wait for the drive runs out no
        // matter at which tick it began.
        if (past_deadline) app.advance_clock(remote::look_deadline);
    });
    picker.start();
    auto title = [&] { return page(v)->title().toStdString(); };

    press_input(v);
    ASSERT_TRUE(turn_until(app, [&] { return title() != "folder"; }));
    EXPECT_EQ(title(), "up/sub/low.txt,up/top.txt");

    // Added only after the first upload, which thus saw a plain tree. The lane is held before the
    // input is pressed, so the walk finds the drive silent from the start.
    std::filesystem::create_directory_symlink(nas, dir.path() / "up" / "nas");
    box.emplace(app, "box");
    past_deadline = true;
    press_input(v);
    ASSERT_TRUE(turn_until(app, [&] { return window->notification_count() == 1; }));
    std::string shown;
    // The notice is in the frame only after a new draw. Its text may be spread over several
    // overlay nodes, so all of them are joined before the search.
    window->draw_frame();
    for (const gui::FrameNode& node : window->frame().nodes)
        if (node.is_overlay) shown += node.element->text;
    EXPECT_NE(shown.find("Nothing was uploaded from " + up.toStdString()), std::string::npos) << shown;
    EXPECT_NE(shown.find("box:/srv"), std::string::npos) << shown;
    // Given up as a cancel is: no part of the folder without the rest.
    ASSERT_TRUE(turn_until(app, [&] { return title() != "up/sub/low.txt,up/top.txt"; }));
    // The input still held the first upload's files, so an empty answer is a change to it, and the
    // page's handler runs and writes "none".
    EXPECT_EQ(title(), "none");
    // The drive must answer and the clock must stand still before the next press, or the third
    // upload could run into the deadline as well.
    box.reset();
    past_deadline = false;

    press_input(v);
    ASSERT_TRUE(turn_until(app, [&] { return title() != "none"; }));
    // The drive's file is listed under the link's place in the folder, up/nas, and not under the
    // drive's own path.
    EXPECT_EQ(title(), "up/nas/far.txt,up/sub/low.txt,up/top.txt");
}

}  // namespace
}  // namespace webview

// The tests run inside run_with_web_engine, so the engine's environment, the application and the
// data folder exist before the first test and outlast the last one. The result of the test run
// becomes the exit code.
int main(int argc, char** argv) {
    return webview::testing::run_with_web_engine(argc, argv, [](int count, char** values) {
        ::testing::InitGoogleTest(&count, values);
        return RUN_ALL_TESTS();
    });
}
