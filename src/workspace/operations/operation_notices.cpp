/*
 * Fills in a notification's id, text and kind, leaving its other fields at their defaults.
 */
#include "workspace/operations/operation_notices.h"

namespace workspace {

gui::Notification notice(std::string id, std::string text, gui::NotificationKind kind) {
    gui::Notification n;
    n.id = std::move(id);
    n.text = std::move(text);
    n.kind = kind;
    return n;
}

}  // namespace workspace
