#pragma once

// The style Qt's own widgets (the menu bar, its menus) are drawn in: the
// platform's, except that the menu bar's overflow arrow, which every main
// window's bar makes as it is built, is drawn from the style's own picture.
// Qt makes that icon from a file whose format it finds by loading and asking
// every image plugin, a few dozen milliseconds at each start.

namespace kit {

// Makes it the application's style; installing it again changes nothing.
// Call before the first menu bar is made; the program's door that fills a
// frame's menus calls it too.
void install_widget_style();

}  // namespace kit
