/*
 * Appends a bare backdrop in three palette colours to the container it is given, and nothing more.
 * The phase parameter is left unnamed and unused, so a picture drawn here looks the same at any t.
 */
#include "workspace/tour/art/pictures.h"

namespace workspace::tour::art {

namespace {

gui::Element stage(gui::Element container, const ArtPalette& p, QColor start, QColor end, QColor sheen) {
    return container.child(backdrop(start, end, sheen, p.radius));
}

}  // namespace

gui::Element artifacts(gui::Element container, const ArtPalette& p, float) {
    return stage(std::move(container), p, p.yellow, p.red, p.magenta);
}
gui::Element whiteboard(gui::Element container, const ArtPalette& p, float) {
    return stage(std::move(container), p, p.blue, p.cyan, p.magenta);
}
gui::Element studio(gui::Element container, const ArtPalette& p, float) {
    return stage(std::move(container), p, p.red, p.magenta, p.yellow);
}
gui::Element everyday(gui::Element container, const ArtPalette& p, float) {
    return stage(std::move(container), p, p.cyan, p.green, p.blue);
}

}  // namespace workspace::tour::art
