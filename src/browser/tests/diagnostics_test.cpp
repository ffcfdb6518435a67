#include "browser/diagnostics.h"

#include <gtest/gtest.h>

namespace browser::devtools {
namespace {

using base::Json;

TEST(Diagnostics, byte_sizes_and_metrics_read_as_the_reports_show_them) {
    const std::pair<double, const char*> sizes[] = {
        {-3, "0 B"}, {1023.9, "1023 B"}, {1536, "1.5 KB"}, {1048576, "1.0 MB"}, {1e30, "17592186044416.0 MB"}};
    for (auto [bytes, text] : sizes) EXPECT_EQ(byte_size(bytes), text) << bytes;
    Json metrics = {{"metrics",
                     {{{"name", "Nodes"}, {"value", "12"}},
                      {{"name", "Nodes"}, {"value", 99}},
                      {{"name", "Frames"}, {"value", 2.5}}}}};
    EXPECT_EQ(metric_value(metrics, "Nodes"), 0);
    EXPECT_EQ(metric_value(metrics, "Frames"), 2.5);
    EXPECT_EQ(metric_value(Json::array(), "Frames"), 0);
}

TEST(Diagnostics, a_memory_report_compares_with_the_previous_reading) {
    Json heap = {{"usedSize", 3 * 1048576.0}, {"totalSize", 8 * 1048576.0}};
    Json metrics = {{"metrics",
                     {{{"name", "Nodes"}, {"value", 1520}},
                      {{"name", "JSEventListeners"}, {"value", 40}},
                      {{"name", "Documents"}, {"value", 2}},
                      {{"name", "Frames"}, {"value", 1}}}}};
    MemoryReading now = memory_reading(heap, metrics, 1500);
    EXPECT_EQ(memory_report(now, std::nullopt, true),
              "JavaScript heap: 3.0 MB used of 8.0 MB.\n"
              "DOM nodes: 1520 alive, 1500 in the page, so about 20 detached (removed but still referenced; they "
              "may be collected later).\n"
              "Event listeners: 40; documents: 2; frames: 1.\n"
              "\nTo look for a leak: do the action that may leak a few times, then call chrome_memory with compare: "
              "true. For what the objects are, the user can take a heap snapshot in Chrome DevTools' Memory panel "
              "(extensions cannot).");
    MemoryReading before = now;
    before[0] -= 1000;
    before[2] = 1500;
    before[4] = 43;
    auto stored = memory_from_json(memory_json(before));
    ASSERT_TRUE(stored);
    std::string compared = memory_report(now, stored, true);
    EXPECT_NE(compared.find("\nSince your previous look: heap +1000 bytes, nodes +20, detached about +20, "
                            "listeners -3, documents +0.\nSteady growth"),
              std::string::npos)
        << compared;
}

}  // namespace
}  // namespace browser::devtools
