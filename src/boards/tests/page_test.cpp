// The board's page in a real engine: Debian's Chromium, headless, driven
// over its debugging pipe, against the real server.

#include <gtest/gtest.h>

#include <unistd.h>

#include "artifact_server/tests/page_driver.h"
#include "page_steps.h"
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

}  // namespace
}  // namespace boards
