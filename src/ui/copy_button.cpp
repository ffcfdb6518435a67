/*
 * Hands a copy button's fields to the kit's builder, which gets a label or tooltip only where one
 * is set.
 */
#include "ui/copy_button.h"

#include "kit/copy_button.h"
#include "ui/tip.h"

namespace ui {

gui::Element CopyButton::render(gui::Window& window, runtime::App&) const {
    kit::CopyButton button = kit::copy_button(window, id);
    button.size(size).primary(primary).disabled(disabled).value(value);
    if (label) button.label(*label);
    if (tooltip) button.tooltip(wrap_tip_text(*tooltip));
    return button.build();
}

}  // namespace ui
