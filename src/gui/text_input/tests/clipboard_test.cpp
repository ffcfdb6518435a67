/*
 * Sends text and HTML through the real system clipboard on Qt's offscreen platform, then checks
 * what is left after a text-only write and after a clear.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "gui/text_input/clipboard.h"

namespace gui {
namespace {

TEST(SystemTextClipboard, WritesPlainTextAndHtmlAndReadsTextBack) {
    // This has to come before the QGuiApplication, which chooses its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "qm_gui_text_input_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    SystemTextClipboard clipboard;

    clipboard.write({"a < b \xE2\x82\xAC", "a &lt; b \xE2\x82\xAC"});
    EXPECT_EQ(clipboard.read_text(), "a < b \xE2\x82\xAC");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->html(), QString::fromUtf8("a &lt; b \xE2\x82\xAC"));

    // An empty HTML part must put no HTML format on the clipboard.
    clipboard.write({"plain only", ""});
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml());
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(clipboard.read_text(), std::nullopt);
}

}  // namespace
}  // namespace gui
