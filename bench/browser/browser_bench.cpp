// The built-in browser against bare loops on the same browser program: start
// to the first screencast frame beside a bare pipe client that spawns,
// attaches and starts the screencast itself; a frame's decoding beside a bare
// QImage::loadFromData of the same bytes; 200 characters through send_key
// beside a bare Input.dispatchKeyEvent loop; an agent's click and snapshot
// beside bare commands. Each skips without a browser.

#include <unistd.h>

#include <cstdlib>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include "base/base64.h"
#include "base/json.h"
#include "browser/browser.h"
#include "browser/cdp_call.h"
#include "browser/hub.h"
#include "browser/page_actions.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;

// The environment variable wins and is taken as given; the fixed path counts only if it can be
// executed. An empty result makes the benchmarks that need a browser skip.
std::optional<std::filesystem::path> installed_browser() {
    if (const char* chosen = std::getenv("QUILLMARCH_CHROME")) return std::filesystem::path(chosen);
    if (platform::is_executable_file("/usr/bin/chromium")) return std::filesystem::path("/usr/bin/chromium");
    return std::nullopt;
}

// Chromium refuses to start as root while its sandbox is on, so only a root user gets the switch.
std::vector<std::string> sandbox_arguments() {
    if (::geteuid() == 0) return {"--no-sandbox"};
    return {};
}

// The autofocus puts the caret into the text area, so typed keys have a field to land in without a
// click first.
const std::string page = "data:text/html,<textarea autofocus></textarea>";

// The bare client: blocking reads of NUL-ended messages until `done` says so.
struct BarePipe {
    platform::PipeWriter to;
    platform::PipeReader from;
    // Bytes read but not yet handed out: part of a message, or several whole ones that came in a
    // single read.
    std::string pending;
    int next_id = 1;

    // Returns the id it used, which the caller passes to reply() to find the answer. The closing
    // NUL is built as a string of one character, since a "\0" literal would append nothing.
    int send(const std::string& method, Json params, std::optional<std::string> session = {}) {
        Json message = {{"id", next_id}, {"method", method}, {"params", std::move(params)}};
        if (session) message["sessionId"] = *session;
        (void)to.write_all(base::to_json_text(message) + std::string(1, '\0'));
        return next_id++;
    }
    // Returns a null Json when the pipe ends or a read fails, and also for a message that does not
    // parse, so callers treat null as the end.
    Json next() {
        char buffer[65536];
        for (;;) {
            // Looks through the bytes at hand before reading, or a message that came along with an
            // earlier one would wait behind a blocking read. After a read of {"id":1}, a NUL and
            // {"me, the first message is returned and {"me stays for the next call.
            if (auto end = pending.find('\0'); end != std::string::npos) {
                Json message = base::parse_json(pending.substr(0, end)).value_or(Json());
                pending.erase(0, end + 1);
                return message;
            }
            auto n = from.read_some(std::span<char>(buffer, sizeof buffer));
            if (!n || *n == 0) return Json();
            pending.append(buffer, *n);
        }
    }
    // Drops every event and every other answer that comes before the wanted one, so replies must
    // be awaited in the order they are needed. Null ends the wait, since a closed pipe will bring
    // no answer.
    Json reply(int id) {
        for (;;) {
            Json message = next();
            if (message.is_null() || (message.contains("id") && message["id"] == id)) return message;
        }
    }
};

void BM_bare_pipe_start_to_first_frame(benchmark::State& state) {
    auto program = installed_browser();
    if (!program) return state.SkipWithError("no browser is installed");
    for (auto _ : state) {
        // A new profile for each pass makes every start a first start. Declared ahead of the
        // child, it is also destroyed after it.
        qm_test::TempDir profile;
        auto commands = platform::make_pipe().value();
        auto replies = platform::make_pipe().value();
        std::vector<std::string> arguments = {"--remote-debugging-pipe", "--headless=new",
                                              "--user-data-dir=" + profile.path().string(), "--no-first-run",
                                              "--no-default-browser-check"};
        for (auto& a : sandbox_arguments()) arguments.push_back(a);
        // With --remote-debugging-pipe the browser reads commands from descriptor 3 and writes
        // answers to descriptor 4, so it gets the reading end of one pipe and the writing end of
        // the other.
        auto child = platform::ChildProcess::spawn(
            platform::ProcessSpec{.program = *program,
                                  .arguments = arguments,
                                  .working_dir = {},
                                  .environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", profile.path().string()}},
                                  .stdin_mode = platform::Stdio::Null,
                                  .stdout_mode = platform::Stdio::Null,
                                  .stderr_mode = platform::Stdio::Null,
                                  .terminal = {},
                                  .descriptor_3 = commands.reader.native_handle(),
                                  .descriptor_4 = replies.writer.native_handle()});
        // The child has its own copies of these two ends. If the parent kept the writing end of
        // replies open, its reads would never see the end of the stream after the browser exits.
        commands.reader.close();
        replies.writer.close();
        BarePipe pipe{std::move(commands.writer), std::move(replies.reader), {}, 1};
        Json targets = pipe.reply(pipe.send("Target.getTargets", Json::object()));
        // The loop does not stop at the first match, so with several pages the last one listed is
        // used.
        std::string target;
        for (const Json& info : targets["result"]["targetInfos"])
            if (info.value("type", "") == "page") target = info.value("targetId", "");
        // A flat session shares the one pipe with the browser's own messages, told apart by the
        // sessionId that send() adds.
        Json attached = pipe.reply(pipe.send("Target.attachToTarget", Json{{"targetId", target}, {"flatten", true}}));
        std::string session = attached["result"].value("sessionId", "");
        // None of these three answers is awaited. The loop below reads past them, and the
        // screencast is asked for ahead of the navigation.
        pipe.send("Page.enable", Json::object(), session);
        pipe.send("Page.startScreencast", Json{{"format", "jpeg"}, {"quality", 82}}, session);
        pipe.send("Page.navigate", Json{{"url", page}}, session);
        for (;;) {
            Json message = pipe.next();
            if (message.is_null() || message.value("method", "") == "Page.screencastFrame") break;
        }
        (void)child->kill_group();
    }
}
BENCHMARK(BM_bare_pipe_start_to_first_frame)->Unit(benchmark::kMillisecond)->Iterations(5);

// A browser entity with its own app, store and profile folder, all under one temporary directory.
// The benchmarks that go through browser::Browser each build one.
struct Harness {
    qm_test::TempDir dir;
    runtime::TestApp app;
    std::optional<store::StoreHandle> store;
    runtime::Entity<browser::Browser> browser;

    explicit Harness(std::filesystem::path program) {
        store = store::StoreHandle::open(dir.path() / "quillmarch.db").value();
        browser::BrowserLaunching launching;
        launching.profiles_root = dir.path() / "profiles";
        // Both functions hold their own copy of the path they return, so they do not depend on the
        // constructor's locals when they are called later.
        launching.environment = [home = dir.path()] {
            return platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}};
        };
        launching.extra_arguments = sandbox_arguments();
        launching.find_program = [program](const store::StoreHandle&) { return program; };
        browser::BrowserHub::install(app, *store, std::move(launching));
        browser = browser::BrowserHub::browser_for(app, 1);
    }
    // Asks the browser to stop, then runs the app until idle so that the work this starts is done
    // while the app and the store still exist.
    ~Harness() {
        browser.update(app, [](browser::Browser& b, runtime::Context<browser::Browser>& cx) { b.stop(cx); });
        app.run_until_idle();
    }
};

void BM_browser_start_to_first_frame(benchmark::State& state) {
    auto program = installed_browser();
    if (!program) return state.SkipWithError("no browser is installed");
    for (auto _ : state) {
        // Building and tearing down the Harness falls inside the timed pass, just as the profile,
        // the spawn and the kill do in the bare one.
        Harness h(*program);
        h.browser.update(h.app, [](browser::Browser& b, runtime::Context<browser::Browser>& cx) {
            b.set_visible(true, cx);
            b.open_typed(page, cx);
        });
        // Runs the app until the entity holds a decoded frame, with 30 seconds as the limit.
        h.app.run_until([&] { return h.browser.read(h.app).frame != nullptr; }, std::chrono::seconds(30));
    }
}
// The fixed count holds the run to five browser starts; without it the library would choose the
// number of passes itself.
BENCHMARK(BM_browser_start_to_first_frame)->Unit(benchmark::kMillisecond)->Iterations(5);

// Draws 20 coloured rows, one every 40 pixels, on white: the pixel at x 300, y 280 gets red 45,
// green 25 and blue 90. The quality of 82 is the one the bare client asks of the screencast.
QByteArray sample_jpeg() {
    QImage picture(1280, 800, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < picture.height(); y += 40)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 255, y % 255, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 82);
    return bytes;
}

void BM_bare_load_from_data(benchmark::State& state) {
    QByteArray bytes = sample_jpeg();
    for (auto _ : state) {
        QImage picture;
        benchmark::DoNotOptimize(picture.loadFromData(bytes));
    }
}
BENCHMARK(BM_bare_load_from_data)->Unit(benchmark::kMillisecond);

void BM_browser_decode_frame(benchmark::State& state) {
    QByteArray bytes = sample_jpeg();
    // DevTools sends screencast frames as base64 text, so decode_frame gets the picture in that
    // form and its time includes undoing it. The encoding happens once, before the loop.
    std::string data = base::base64_encode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    for (auto _ : state) benchmark::DoNotOptimize(browser::decode_frame(data));
}
BENCHMARK(BM_browser_decode_frame)->Unit(benchmark::kMillisecond);

// Both typing loops run in one started browser, so only the sending differs.
void BM_keys(benchmark::State& state, bool bare) {
    auto program = installed_browser();
    if (!program) return state.SkipWithError("no browser is installed");
    Harness h(*program);
    h.browser.update(h.app,
                     [](browser::Browser& b, runtime::Context<browser::Browser>& cx) { b.open_typed(page, cx); });
    // Waits at most 30 seconds. The outer value is tested before the inner one is read, as either
    // can be missing.
    auto started = h.app.block_on(browser::Browser::ready(h.browser.downgrade(), h.app), std::chrono::seconds(30));
    if (!started || !*started) return state.SkipWithError("the browser did not start");
    browser::CdpConnection connection = **started;
    const std::string text(200, 'a');
    // Either branch sends all 200 characters without waiting in between, and the pass ends when
    // the connection has no unanswered command left.
    for (auto _ : state) {
        if (bare) {
            for (char c : text) {
                std::string one(1, c);
                for (const char* type : {"keyDown", "keyUp"}) {
                    // 65 is the Windows key code of A, which fits because the whole text is made
                    // of that letter. A press and a release for each character make 400 commands a
                    // pass.
                    Json params = {{"type", type}, {"key", one}, {"windowsVirtualKeyCode", 65}};
                    // The text is what makes a press insert a character, so it goes with the key
                    // down alone.
                    if (std::string_view(type) == "keyDown") params["text"] = one;
                    (void)connection.send_command("Input.dispatchKeyEvent", std::move(params));
                }
            }
        } else {
            // One update covers all 200 keys, so entering the entity is paid for once and not for
            // each character.
            h.browser.update(h.app, [&](browser::Browser& b, runtime::Context<browser::Browser>& cx) {
                for (char c : text) {
                    browser::KeyPress press;
                    press.key = std::string(1, c);
                    press.key_char = press.key;
                    b.send_key(press, cx);
                }
            });
        }
        h.app.run_until([&] { return connection.waiting_commands() == 0; }, std::chrono::seconds(30));
    }
}
BENCHMARK_CAPTURE(BM_keys, bare_dispatch_key_event, true)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_keys, send_key, false)->Unit(benchmark::kMillisecond)->Iterations(10);

// A page of 2,000 elements, read and clicked by the agents' actions beside
// bare DevTools commands on the same pipe. The actions' own pauses (the
// pointer's glide, the settle) pass on the test clock, which moves on at
// once whenever only a timer waits, so what is measured is the actions' work:
// while a command waits for the browser the clock stands still, so that a
// slow answer never passes for a time limit.
const std::string wide_page = [] {
    // The button and 1,999 links make the 2,000 elements. The # of each link is written %23,
    // because a bare # in a data URL would start the fragment and cut the page off there.
    std::string html = "data:text/html,<title>Wide</title><button id=go>Go</button>";
    for (int i = 0; i < 1999; ++i) html += fmt::format("<a href=%23{}>link {}</a>", i, i);
    return html;
}();

template <class T>
std::optional<T> drive(runtime::TestApp& app, const browser::CdpConnection& connection, runtime::Task<T> task) {
    task = app.spawn(std::move(task));
    // The limit on turns ends the loop even if the task never finishes.
    for (int turns = 0; task.is_pending() && turns < 100000; ++turns) {
        // Returns once the task is done or no command is outstanding; in the second case the task
        // may be waiting for a timer alone.
        app.run_until([&] { return !task.is_pending() || connection.waiting_commands() == 0; },
                      std::chrono::seconds(30));
        app.run_until_idle();
        // Checked again after the idle run, because the task may have sent a new command in it. A
        // timer of one second needs four such steps of 250 ms, with no real waiting.
        if (task.is_pending() && connection.waiting_commands() == 0) app.advance_clock(std::chrono::milliseconds(250));
    }
    // Callers test this optional before they look at the result inside it.
    return task.take();
}

// The two flags choose between four loops that share one setup: a started browser with the wide
// page open and the agents' script loaded.
void BM_page_action(benchmark::State& state, bool snapshot, bool bare) {
    auto program = installed_browser();
    if (!program) return state.SkipWithError("no browser is installed");
    Harness h(*program);
    auto started = h.app.block_on(browser::Browser::ready(h.browser.downgrade(), h.app), std::chrono::seconds(30));
    if (!started || !*started) return state.SkipWithError("the browser did not start");
    // The tab pairs the session with the page watch of the same browser entity, and each action
    // below is given this one tab.
    browser::PageTab tab{.session = **started, .watch = h.browser.read(h.app).page_watch};
    tab.settle = std::chrono::milliseconds(0);
    auto opened = drive(h.app, tab.session, browser::open_action(h.app, tab, wide_page));
    if (!opened || !*opened) return state.SkipWithError("the page did not open");
    // The bare loop evaluates the same script in the page's own world.
    (void)drive(h.app, tab.session, browser::evaluate_in_page(h.app, tab, std::string(browser::page_source())));
    for (auto _ : state) {
        if (snapshot && bare) {
            // The object window.__qmAgent comes from the page_source() script evaluated above.
            // With returnByValue the answer carries the snapshot itself and not a handle to an
            // object in the page.
            Json params = {{"expression", "window.__qmAgent.snapshot(250)"}, {"returnByValue", true}};
            benchmark::DoNotOptimize(
                drive(h.app, tab.session, browser::cdp_call(h.app, tab.session, "Runtime.evaluate", params)));
        } else if (snapshot) {
            benchmark::DoNotOptimize(drive(h.app, tab.session, browser::snapshot_action(h.app, tab)));
        } else if (bare) {
            // Each half of the click is awaited before the next is sent. The point is fixed near
            // the top left corner, where the button is the page's first element.
            for (const char* type : {"mousePressed", "mouseReleased"}) {
                Json params = {{"type", type}, {"x", 20}, {"y", 12}, {"button", "left"}, {"clickCount", 1}};
                (void)drive(h.app, tab.session,
                            browser::cdp_call(h.app, tab.session, "Input.dispatchMouseEvent", params));
            }
        } else {
            // Gets a selector and not a point, so finding the button on the page is part of the
            // measured work, unlike in the bare pair.
            benchmark::DoNotOptimize(drive(
                h.app, tab.session,
                browser::click_action(h.app, tab, browser::ElementOrPoint{Json{{"selector", "#go"}}}, "left", 1, 0)));
        }
    }
}
// The flags are snapshot, then bare: false, true is the bare click, and true, false the agents'
// snapshot.
BENCHMARK_CAPTURE(BM_page_action, bare_mouse_pair, false, true)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_page_action, click, false, false)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_page_action, bare_snapshot_evaluate, true, true)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_page_action, snapshot, true, false)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the Qt application exists before the first
// benchmark runs and until after the last.
int main(int argc, char** argv) {
    // The frames are decoded with Qt's image plugins.
    QGuiApplication qt(argc, argv);
    // Comes after the Qt application, which takes the options it knows out of argc and argv and
    // leaves the rest for the benchmark library.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
