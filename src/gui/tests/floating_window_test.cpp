/*
 * Runs the probe program against an X server of the test's own and searches the printed text for
 * the window's states, type, place and size. Without such a server the test is skipped, not
 * failed.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_support/command_line.h"
#include "test_support/x_server.h"

namespace gui {
namespace {

TEST(FloatingWindow, stands_where_it_is_put_above_the_others_without_a_taskbar_entry_or_the_keyboard) {
    qm_test::OwnXServer server("1280x800x24");
    if (server.name().empty()) GTEST_SKIP() << "no Xvfb to run an X server of the test's own";
    const std::string said = qm_test::shell_output("DISPLAY=" + server.name() + " " QM_FLOATING_PROBE " 2>/dev/null");
    // 100, 200, 64 and 72 repeat the floating point and size in the probe's WindowOptions; change
    // them together.
    for (const char* expected :
         {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE",
          "_NET_WM_WINDOW_TYPE_UTILITY", "Client accepts input or input focus: False", "Absolute upper-left X:  100",
          "Absolute upper-left Y:  200", "Width: 64", "Height: 72", "not focused"})
        EXPECT_NE(said.find(expected), std::string::npos) << expected << " in:\n" << said;
}

}  // namespace
}  // namespace gui
