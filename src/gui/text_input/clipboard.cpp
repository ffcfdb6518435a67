/*
 * Carries text between the editing code's UTF-8 strings and Qt's system clipboard, converting at
 * each crossing; a null clipboard reads as no text and drops what is written.
 */
#include "gui/text_input/clipboard.h"

#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "base/assert.h"
#include "gui/text_input/utf16.h"

namespace gui {

std::optional<std::string> SystemTextClipboard::read_text() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!QM_ASSERT(clipboard != nullptr)) return std::nullopt;
    const QMimeData* data = clipboard->mimeData();
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return to_utf8(data->text());
}

void SystemTextClipboard::write(const ClipboardText& content) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!QM_ASSERT(clipboard != nullptr)) return;
    auto data = std::make_unique<QMimeData>();
    data->setText(to_qstring(content.plain));
    // Without an HTML form only plain text is offered, so a program that prefers HTML does not
    // paste an empty version.
    if (!content.html.empty()) data->setHtml(to_qstring(content.html));
    // The clipboard takes ownership of the data.
    clipboard->setMimeData(data.release());
}

}  // namespace gui
