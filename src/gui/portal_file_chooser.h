#pragma once

// The desktop portal's file chooser: the desktop's own picker, shown by
// another process and asked over D-Bus, so that nothing in this program
// looks at the folders it shows. Where no portal answers on the bus, the
// program's own picker is shown instead.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "gui/services.h"

namespace gui {

using PathAnswer = std::function<void(std::optional<std::vector<QString>>)>;

// One question to the portal: it asks, waits for the portal's answer on the
// request's own object and goes once it has answered. `no_portal` runs,
// instead of `answer`, when the bus is not there, no portal takes the call
// or the portal could not show its picker.
class PortalFileRequest final : public QObject {
    Q_OBJECT
public:
    static void ask(QDBusConnection bus, const PathPromptOptions& options, PathAnswer answer,
                    std::function<void()> no_portal);

private Q_SLOTS:
    void response(uint code, const QVariantMap& results);

private:
    PortalFileRequest(QDBusConnection bus, PathAnswer answer, std::function<void()> no_portal);
    void listen_at(const QString& path);
    void no_answer();

    QDBusConnection m_bus;
    QString m_listened;
    PathAnswer m_answer;
    std::function<void()> m_no_portal;
};

// The prompter that asks the portal on `bus` first; `fallback` shows the
// picker where none answers.
std::shared_ptr<PathPrompter> portal_path_prompter(QDBusConnection bus, std::shared_ptr<PathPrompter> fallback);

}  // namespace gui
