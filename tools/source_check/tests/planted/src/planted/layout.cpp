// A layout begun outside its door, by a call and through a pointer.
#include <QTextLayout>

void (QTextLayout::*planted_layout(QTextLayout& layout))() {
    layout.beginLayout();
    layout.endLayout();
    return &QTextLayout::beginLayout;
}
