#include "kit/widget_style.h"

#include <QApplication>
#include <QIcon>
#include <QProxyStyle>

namespace kit {

namespace {

class WidgetStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
        // The base's picture of these is drawn from data in the library, with
        // no file to identify.
        if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
            return QIcon(baseStyle()->standardPixmap(icon, option, widget));
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

}  // namespace

void install_widget_style() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (dynamic_cast<const WidgetStyle*>(QApplication::style())) return;
    // The proxy takes the style in use as its base, so nothing else is drawn
    // otherwise than before.
    QApplication::setStyle(new WidgetStyle(QApplication::style()->name()));
}

}  // namespace kit
