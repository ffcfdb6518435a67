// A real page's picture through the surface: Debian's Chromium takes a
// headless screenshot of a page served on the loopback interface, and the
// picture is decoded, shown and marked as a host would.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "gui/testing/test_window.h"
#include "gui/view.h"
#include "media/annotate.h"
#include "media/surface_view.h"
#include "media/tests/outside_tools.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace media {
namespace {

// `python3 -m http.server` on 127.0.0.1 at a port of the system's choosing,
// stopped with the fixture.
class LoopbackServer {
public:
    // Starts the server and blocks until it has printed its port. The unbuffered flag -u makes
    // that line reach the pipe at once. If the pipe cannot be made, the port stays 0 and there is
    // no child to stop.
    explicit LoopbackServer(const std::filesystem::path& folder) {
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            ::execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                     folder.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its own write end by now, so the child holds the last one. If
        // python3 cannot be started, the child exits, the loop below meets end of file and the
        // port stays 0.
        FILE* in = ::fdopen(out[0], "r");
        char line[512];
        const std::regex port_of("port ([0-9]+)");
        while (in && std::fgets(line, sizeof line, in)) {
            std::cmatch m;
            if (std::regex_search(line, m, port_of)) {
                m_port = std::stoi(m[1]);
                break;
            }
        }
        // Kept open after the port is found, because the server goes on logging its requests to
        // this pipe and those writes would fail without a reader.
        m_output = in;
    }
    // The child is stopped and reaped before its pipe is closed, so it never writes to a closed
    // one.
    ~LoopbackServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output) std::fclose(m_output);
    }
    int port() const { return m_port; }

private:
    // Stays -1 without a child. The destructor tests for a positive value, since kill with -1
    // would signal every process it may reach.
    pid_t m_pid = -1;
    int m_port = 0;
    FILE* m_output = nullptr;
};

// The surface fills the window, so a 640 x 360 picture in a 640 x 360 window is shown one to one
// and window points equal picture pixels.
struct Host {
    runtime::Entity<SurfaceView> surface;
    gui::Element render(gui::Window&, runtime::Context<Host>&) {
        return gui::div().size_full().child(gui::view(surface));
    }
};

TEST(RealPicture, a_headless_screenshot_of_a_loopback_page_is_shown_and_marked) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    qm_test::TempDir temp;
    std::ofstream(temp.path() / "index.html")
        << "<html><body style='margin:0;background:#2060c0'><div style='width:100px;height:100px;"
           "background:#ffffff'></div></body></html>";
    // Declared after temp, so the server is stopped before the folder it serves is destroyed.
    LoopbackServer server(temp.path());
    ASSERT_GT(server.port(), 0);
    const auto shot = temp.path() / "shot.png";
    const auto taken =
        testing::run_tool("chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir='" +
                          (temp.path() / "profile").string() + "' --window-size=640,360 --screenshot='" +
                          shot.string() + "' http://127.0.0.1:" + std::to_string(server.port()) + "/");
    // The picture file decides success, not the exit code; the browser's output is shown when it
    // is missing.
    ASSERT_TRUE(std::filesystem::exists(shot)) << taken.output;
    std::ifstream in(shot, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto frame = decode_image(bytes);
    ASSERT_TRUE(frame) << frame.error().with_causes();
    ASSERT_EQ(frame->width, 640u);
    ASSERT_EQ(frame->height, 360u);

    runtime::TestApp app;
    auto surface = app.new_entity<SurfaceView>();
    auto host = app.new_entity<Host>([&] { return Host{surface}; });
    gui::testing::TestWindow w(app, host, {640, 360});
    surface.update(app, [&](SurfaceView& s, SurfaceView::Cx& cx) {
        s.set_frame(*frame, cx);
        s.set_tool(SurfaceTool::marking(LiveMarkKind::Box), cx);
    });
    w.draw();
    w.draw();
    w.drag({200, 100}, {400, 250});
    const auto marked = surface.read(app).annotated_frame();
    ASSERT_TRUE(marked);
    const RgbaBuffer rgba = frame_rgba(*marked);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = rgba.pixels.data() + (std::size_t(y) * 640 + std::size_t(x)) * 4;
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    // The box runs from (200, 100) to (400, 250), so these two points lie on its top and left
    // edges. The next is inside it and still has the page's blue, and (50, 50) falls in the page's
    // white square.
    EXPECT_EQ(pixel(300, 100), annotate::mark_red);
    EXPECT_EQ(pixel(200, 175), annotate::mark_red);
    EXPECT_EQ(pixel(300, 175), (std::array<std::uint8_t, 4>{0x20, 0x60, 0xc0, 255}));
    EXPECT_EQ(pixel(50, 50), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

}  // namespace
}  // namespace media
