#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

namespace boards {
namespace {

// The board page's modules that need no page: repair, outlines, routes,
// the outline text, merging and undo, under node's own test runner.
TEST(BoardPageScripts, the_pure_parts_pass_under_node) {
    if (std::string_view(QM_BOARDS_NODE).empty())
        GTEST_SKIP() << "node is not installed: the page's scripts are not run";
    QProcess node;
    node.setProcessChannelMode(QProcess::MergedChannels);
    QStringList scripts;
    for (const QString& name : QDir(QM_BOARDS_PAGE_TESTS).entryList({"*.test.mjs"}, QDir::Files))
        scripts << QDir(QM_BOARDS_PAGE_TESTS).filePath(name);
    ASSERT_FALSE(scripts.isEmpty());
    node.start(QM_BOARDS_NODE, QStringList{"--test"} + scripts);
    ASSERT_TRUE(node.waitForFinished(60000)) << "node did not end";
    EXPECT_EQ(node.exitCode(), 0) << node.readAll().toStdString();
}

}  // namespace
}  // namespace boards
