/*
 * Checks update_line, which turns an update state, or none, and the running version into the line
 * a user sees: a sentence, one button with its label, id, look and click, and an optional detail
 * text. Each row pairs a state with the complete line, and the two are compared as whole values,
 * so a change to a single field fails its row.
 */
#include <gtest/gtest.h>

#include "workspace/app/update_status.h"

namespace workspace {
namespace {

using Kind = UpdateState::Kind;
using Look = UpdateButtonLook;

// The percentage is rounded down: 512 of 2048 gives 25, and a counter one short of the largest
// 64-bit number gives 99, where multiplying by 100 in 64 bits would overflow. A total of 0 or no
// progress leaves the number out, and 4096 of 2048 stops at 100.
TEST(UpdateLine, each_state_has_its_sentence_and_its_one_button) {
    // The text in a state depends on its kind: a version for Available, Downloading, Ready and
    // Manual, a reason for Failed. In the last row the bracketed part of the reason moves to the
    // detail, one source per line, split at the semicolons; the inner "(20 s)" has to survive
    // that.
    struct Case {
        std::optional<UpdateState> state;
        UpdateLine line;
    } cases[] = {
        {std::nullopt, {"Not checked yet.", "Check now", "check-updates", Look::Plain, UpdateClick::Check, {}}},
        {UpdateState{Kind::Idle, "", {}},
         {"Not checked yet.", "Check now", "check-updates", Look::Plain, UpdateClick::Check, {}}},
        {UpdateState{Kind::Checking, "", {}},
         {"Checking\u2026", "Check now", "check-updates", Look::Loading, UpdateClick::None, {}}},
        {UpdateState{Kind::UpToDate, "", {}},
         {"Quillmarch 0.8.2 is the newest version.",
          "Check now",
          "check-updates",
          Look::Plain,
          UpdateClick::Check,
          {}}},
        {UpdateState{Kind::Available, "0.9.0", {}},
         {"Quillmarch 0.9.0 is available.", "Download", "download-update", Look::Plain, UpdateClick::Download, {}}},
        {UpdateState{Kind::Downloading, "0.9.0", {{512, 2048}}},
         {"Downloading Quillmarch 0.9.0\u2026 25%",
          "Check now",
          "check-updates",
          Look::Loading,
          UpdateClick::None,
          {}}},
        {UpdateState{Kind::Downloading, "0.9.0", {}},
         {"Downloading Quillmarch 0.9.0\u2026", "Check now", "check-updates", Look::Loading, UpdateClick::None, {}}},
        {UpdateState{Kind::Downloading, "0.9.0", {{512, 0}}},
         {"Downloading Quillmarch 0.9.0\u2026", "Check now", "check-updates", Look::Loading, UpdateClick::None, {}}},
        // A counter past its total, or near the top of its range, stays within 100.
        {UpdateState{Kind::Downloading, "0.9.0", {{4096, 2048}}},
         {"Downloading Quillmarch 0.9.0\u2026 100%",
          "Check now",
          "check-updates",
          Look::Loading,
          UpdateClick::None,
          {}}},
        {UpdateState{Kind::Downloading, "0.9.0", {{UINT64_MAX - 1, UINT64_MAX}}},
         {"Downloading Quillmarch 0.9.0\u2026 99%",
          "Check now",
          "check-updates",
          Look::Loading,
          UpdateClick::None,
          {}}},
        {UpdateState{Kind::Ready, "0.9.0", {}},
         {"Quillmarch 0.9.0 is ready: it installs when you quit.",
          "Restart to update",
          "restart-to-update",
          Look::Primary,
          UpdateClick::Restart,
          {}}},
        {UpdateState{Kind::Manual, "0.9.0", {}},
         {"Quillmarch 0.9.0 is available. This copy cannot update itself: download it from GitHub.",
          "Open GitHub",
          "open-release",
          Look::Plain,
          UpdateClick::OpenRelease,
          {}}},
        {UpdateState{Kind::Failed, "the release feed did not answer", {}},
         {"The update failed: the release feed did not answer.",
          "Check now",
          "check-updates",
          Look::Plain,
          UpdateClick::Check,
          {}}},
        // Every source's answer goes behind the one sentence.
        {UpdateState{Kind::Failed,
                     "no update source answered (GitHub: Could not resolve host: github.com; mirror: timed out "
                     "(20 s); backup mirror: refused)",
                     {}},
         {"The update failed: no update source answered.", "Check now", "check-updates", Look::Plain,
          UpdateClick::Check,
          "GitHub: Could not resolve host: github.com\nmirror: timed out (20 s)\nbackup mirror: refused"}},
    };
    // The version passed here is the running one, and it shows only in the up-to-date sentence;
    // the other versions come from the state.
    for (const Case& c : cases) EXPECT_EQ(update_line(c.state, "0.8.2"), c.line) << c.line.text;
}

}  // namespace
}  // namespace workspace
