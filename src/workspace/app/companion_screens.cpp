/*
 * Lists the connected displays and turns such a list into the choices shown to the user. The
 * choices are built from the list passed in, not from the screens themselves, so that half needs
 * no running application.
 */
#include "workspace/app/companion_screens.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>

namespace workspace::companion {

namespace {

// The namespace of the display keys, fixed so that a display keeps its key
// from run to run.
const QUuid display_namespace{QStringLiteral("{5b0e2f64-8f1c-4d8e-9a0f-3c2d7e61b4a9}")};

// The newlines keep the parts apart: maker "AB" with model "C" gives another key than "A" with
// "BC". One non-empty part is enough to use the monitor's identity; with all three empty the
// connector's name stands in, and without that the key is empty.
std::string display_uuid(const QScreen& screen) {
    QString identity = screen.manufacturer() + QChar('\n') + screen.model() + QChar('\n') + screen.serialNumber();
    if (screen.manufacturer().isEmpty() && screen.model().isEmpty() && screen.serialNumber().isEmpty()) {
        if (screen.name().isEmpty()) return {};
        identity = QStringLiteral("connector\n") + screen.name();
    }
    return QUuid::createUuidV5(display_namespace, identity.toUtf8()).toString(QUuid::WithoutBraces).toStdString();
}

long long whole(double value) { return std::llround(value); }

}  // namespace

std::vector<Display> connected_displays() {
    std::vector<Display> displays;
    // Without an application object there are no screens to ask for, so the list is empty.
    if (!QGuiApplication::instance()) return displays;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        displays.push_back({.id = screen->name().toStdString(),
                            .uuid = display_uuid(*screen),
                            .bounds = QRectF(screen->geometry()),
                            .work_area = QRectF(screen->availableGeometry()),
                            .main = screen == primary});
    }
    return displays;
}

std::vector<ScreenChoice> screen_choices(const std::vector<Display>& displays) {
    std::vector<const Display*> ordered;
    for (const Display& display : displays) ordered.push_back(&display);
    // Stable, so given B, main A, C the result is A, B, C.
    std::ranges::stable_sort(ordered, [](const Display* a, const Display* b) { return a->main && !b->main; });
    std::vector<ScreenChoice> choices;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const Display& display = *ordered[i];
        // The number in the label is the place in this sorted list, so it can differ from the
        // framework's order. The main display stores an empty key even when it has a UUID.
        choices.push_back({.key = display.main ? std::string() : display.uuid,
                           .label = fmt::format("Screen {}{} \u00b7 {} \u00d7 {}", i + 1, display.main ? " (main)" : "",
                                                whole(display.bounds.width()), whole(display.bounds.height()))});
    }
    return choices;
}

}  // namespace workspace::companion
