#include "kit/icons.h"

#include <QResource>

#include "gui/icons.h"

namespace kit {

void use_builtin_icons() { gui::IconSet::shared().set_roots({QString::fromLatin1(icon_resource_root)}); }

bool has_builtin_icon(const QString& name) {
    // One of the program's own resources: nothing on a disk is looked at.
    const QResource icon(QString::fromLatin1(icon_resource_root) + u'/' + name);
    return icon.isValid() && icon.size() > 0;
}

}  // namespace kit
