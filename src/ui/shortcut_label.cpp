#include "ui/shortcut_label.h"

#include <QString>

namespace ui {
namespace {

std::string_view modifier_label(std::string_view word) {
    if (word == "cmd" || word == "platform") return "Win";
    if (word == "alt") return "Alt";
    if (word == "ctrl" || word == "control" || word == "secondary") return "Ctrl";
    if (word == "shift") return "Shift";
    return word;
}

}  // namespace

std::string shortcut_label(std::string_view keystroke) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t hyphen = keystroke.find('-', start);
        if (hyphen == std::string_view::npos) break;
        out.append(modifier_label(keystroke.substr(start, hyphen - start)));
        out.push_back('+');
        start = hyphen + 1;
    }
    const std::string_view key = keystroke.substr(start);
    out.append(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())).toUpper().toStdString());
    return out;
}

}  // namespace ui
