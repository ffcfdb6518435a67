#include "repo/lower_case.h"

#include <QString>

namespace repo {

std::string lower_case(std::string_view text) {
    QString source = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Qt maps every capital sigma to the medial form; the final form depends
    // on the letters around it.
    constexpr char16_t capital_sigma = u'\u03A3';
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] != QChar(capital_sigma)) continue;
        bool after_letter = i > 0 && source[i - 1].isLetter();
        bool before_letter = i + 1 < source.size() && source[i + 1].isLetter();
        if (after_letter && !before_letter) source[i] = QChar(u'\u03C2');
    }
    return source.toLower().toStdString();
}

}  // namespace repo
