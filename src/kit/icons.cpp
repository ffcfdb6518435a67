#include "kit/icons.h"

#include <QFileInfo>

#include "gui/icons.h"

namespace kit {

void use_builtin_icons() { gui::IconSet::shared().set_roots({QString::fromLatin1(icon_resource_root)}); }

bool has_builtin_icon(const QString& name) {
    return QFileInfo(QString::fromLatin1(icon_resource_root) + u'/' + name).isFile();
}

}  // namespace kit
