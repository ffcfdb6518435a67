#pragma once

#include <QPointF>

class QWidget;

namespace gui {

// Makes a top-level widget a floating window (see WindowOptions::floating)
// before it is first shown.
void make_floating(QWidget& widget, QPointF position);

}  // namespace gui
