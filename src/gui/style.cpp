/*
 * Lays partial styles over fuller ones, where an unset member leaves what was there. Text styles
 * are first merged with their lengths as written (refine) and become pixels only in
 * resolve_text_style, against the parent's decided values. The size is settled there before the
 * line height, which is worked out from it.
 */
#include "gui/style.h"

#include <algorithm>

#include <QFontDatabase>

namespace gui {

// What counts is whether a member is set, not its value: a false or a zero in `over` still wins,
// and `over` can't unset anything.
void TextStyle::refine(const TextStyle& over) {
    if (over.family) family = over.family;
    if (over.size) size = over.size;
    if (over.weight) weight = over.weight;
    if (over.italic) italic = over.italic;
    if (over.color) color = over.color;
    if (over.line_height) line_height = over.line_height;
    if (over.white_space) white_space = over.white_space;
    if (over.ellipsis) ellipsis = over.ellipsis;
    if (over.line_clamp) line_clamp = over.line_clamp;
    if (over.align) align = over.align;
    if (over.underline) underline = over.underline;
    if (over.strikethrough) strikethrough = over.strikethrough;
    if (over.cell_width) cell_width = over.cell_width;
}

ResolvedTextStyle resolve_text_style(const ResolvedTextStyle& parent, const TextStyle& style, float rem_size) {
    ResolvedTextStyle r = parent;
    if (style.family) r.family = *style.family;
    bool size_changed = false;
    // Half of a 16 px parent gives 8; auto resolves to nothing and keeps the parent's size.
    if (style.size) {
        // A fraction of the inherited size, as `em` in CSS.
        r.size = style.size->resolve(rem_size, parent.size).value_or(parent.size);
        size_changed = true;
    }
    if (style.weight) r.weight = *style.weight;
    if (style.italic) r.italic = *style.italic;
    if (style.color) r.color = *style.color;
    // A fraction multiplies the size just decided, so 1.5 at 12 px gives 18, and auto keeps the
    // parent's line height. With only a size set, the parent's ratio is kept: 20 over 16 makes 30
    // at size 24. A parent size of zero takes 1.25 instead of dividing by it.
    if (style.line_height) {
        r.line_height = style.line_height->unit == Length::Unit::Fraction
                            ? style.line_height->value * r.size
                            : style.line_height->resolve(rem_size, r.size).value_or(r.line_height);
    } else if (size_changed) {
        // The line height follows the size unless a view sets it.
        r.line_height = r.size * (parent.size > 0 ? parent.line_height / parent.size : 1.25f);
    }
    if (style.white_space) r.white_space = *style.white_space;
    if (style.ellipsis) r.ellipsis = *style.ellipsis;
    if (style.line_clamp) r.line_clamp = *style.line_clamp;
    if (style.align) r.align = *style.align;
    if (style.underline) r.underline = *style.underline;
    if (style.strikethrough) r.strikethrough = *style.strikethrough;
    // A negative width counts as 0, which means no cells.
    if (style.cell_width) r.cell_width = std::max(0.0f, *style.cell_width);
    return r;
}

void Style::apply(const PaintStyle& paint) {
    if (paint.background) background = paint.background;
    if (paint.border_color) border_color = *paint.border_color;
    // Goes into the text style, so descendants inherit this colour too.
    if (paint.text_color) text.color = paint.text_color;
    if (paint.opacity) opacity = *paint.opacity;
    if (paint.visibility) visibility = *paint.visibility;
}

}  // namespace gui
