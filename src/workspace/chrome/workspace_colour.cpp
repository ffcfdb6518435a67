/*
 * Turns a stored workspace into a palette index, the index into a theme colour, and a name and
 * colour into a small square element. The colour and the badge meet only in the caller, which
 * passes the colour in, so a badge can be drawn without a stored workspace. Nothing here keeps
 * state.
 */
#include "workspace/chrome/workspace_colour.h"

#include <algorithm>
#include <cstdlib>

#include <QString>

#include "base/utf8.h"
#include "kit/theme.h"

namespace workspace {

const std::array<PaletteColour, 10> WORKSPACE_COLOURS = {{{"Blue", 215},
                                                          {"Violet", 268},
                                                          {"Teal", 172},
                                                          {"Rose", 336},
                                                          {"Orange", 24},
                                                          {"Cyan", 192},
                                                          {"Magenta", 300},
                                                          {"Sea green", 150},
                                                          {"Gold", 50},
                                                          {"Indigo", 242}}};

std::size_t colour_index(const store::Project& workspace) {
    // An id's absolute value can be one past the largest signed number, so
    // the arithmetic is unsigned throughout.
    const auto id = static_cast<std::uint64_t>(workspace.id);
    const std::uint64_t magnitude = workspace.id < 0 ? ~id + 1 : id;
    // A colour that was chosen wins over the id. Without one, id 1 gives 0 (Blue), id 11 gives 10
    // and so Blue again, and id -3 counts as 3 and gives Teal. Id 0 wraps to the largest unsigned
    // number, which the remainder below still brings into the palette.
    const std::uint64_t index = workspace.color ? *workspace.color : magnitude - 1;
    return static_cast<std::size_t>(index % WORKSPACE_COLOURS.size());
}

theme::Hsla workspace_colour(const store::Project& workspace, const theme::AppliedTheme& theme) {
    // The theme takes the hue as a fraction of the circle, so Blue's 215 degrees become about
    // 0.597.
    const float hue = std::clamp(WORKSPACE_COLOURS[colour_index(workspace)].hue / 360.0f, 0.0f, 1.0f);
    return {.h = hue, .s = 0.58f, .l = theme.mode == theme::Mode::Dark ? 0.62f : 0.48f, .a = 1.0f};
}

std::string badge_text(std::string_view name) {
    const QString text = QString::fromUtf8(base::lossy_utf8(name));
    for (auto it = text.begin(); it != text.end(); ++it) {
        char32_t code = it->unicode();
        QString one(*it);
        // A character outside the basic plane takes two UTF-16 units; both are joined here so it
        // is classified and returned whole.
        if (it->isHighSurrogate() && it + 1 != text.end() && (it + 1)->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(*it, *(it + 1));
            one.append(*(it + 1));
        }
        // Leading punctuation, spaces and symbols are passed over: "--api" gives "A".
        const bool ascii = (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
        const bool other = code > 0xA9 && (QChar::isLetter(code) || QChar::isNumber(code));
        if (ascii || other) return one.toUpper().toStdString();
        // Steps over the low half of a pair already looked at.
        if (one.size() == 2) ++it;
    }
    return "\u00B7";
}

gui::Element workspace_badge(std::string_view name, const theme::Hsla& colour, bool strong, float size,
                             const runtime::App& app) {
    const theme::AppliedTheme& theme = kit::active_theme(app);
    theme::Hsla fill = colour;
    fill.a *= strong ? 0.36f : 0.2f;
    // On a light theme the letter takes the full colour over its own pale tint.
    const QColor text = theme.mode == theme::Mode::Dark ? kit::color(app, "foreground") : kit::qcolor(colour);
    return gui::div()
        .flex_row()
        .flex_none()
        .items_center()
        .justify_center()
        .size(gui::px(size))
        .rounded(gui::px(theme.radius))
        .bg(kit::qcolor(fill))
        .text_size(gui::px(size / 2))
        .font_semibold()
        .text_color(text)
        .child(badge_text(name));
}

}  // namespace workspace
