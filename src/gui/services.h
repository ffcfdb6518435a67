#pragma once

// The platform services views use, behind small interfaces so that tests
// give fakes (gui/testing/fake_services.h): the clipboard with pictures and
// file lists, path prompts, opening URLs, revealing paths in the file
// manager, and system notifications. The program installs the system ones
// as an application global with install_system_services(app).
//
// Nothing here waits: a prompt answers through its callback.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "base/error.h"
#include "gui/text_input/clipboard.h"
#include "runtime/app.h"

namespace gui {

class Clipboard : public TextClipboard {
public:
    // Changes with every write, this program's or another program's, and is
    // read without asking the system: a write that comes later in place of
    // an earlier one tells by it that nothing was copied between.
    virtual std::uint64_t mark() = 0;
    virtual std::optional<QImage> read_image() = 0;
    // Files copied in a file manager, as local paths.
    virtual std::vector<QString> read_paths() = 0;
    virtual void write_image(const QImage& image) = 0;
};

struct PathPromptOptions {
    bool files = true;
    bool folders = false;
    bool multiple = false;
    QString confirm_label;
    QString start_folder;
    // Asks for a new path to save to instead, this name offered in the folder.
    QString save_name = {};
    // Added to a name typed without one before the dialog asks whether to
    // replace a file: the question is about the name that is written.
    QString default_suffix = {};
    // Files whose names match one of these ("*.png") are offered first, the
    // rest one choice away; empty: every file.
    QStringList name_patterns = {};
};

class PathPrompter {
public:
    virtual ~PathPrompter() = default;
    // `answer` gets the chosen paths, or nothing when the user cancelled.
    virtual void prompt(const PathPromptOptions& options,
                        std::function<void(std::optional<std::vector<QString>>)> answer) = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual base::Result<void> open_url(const QUrl& url) = 0;
    // Shows the path selected in the file manager, or opens its folder.
    virtual void reveal_path(const QString& path) = 0;
    // A notification with the same non-empty tag replaces the one shown before.
    virtual void notify(const QString& tag, const QString& title, const QString& body) = 0;
    // Gets the tag of each of the program's notifications the user clicks.
    virtual void on_notification_click(std::function<void(const QString& tag)> handler) = 0;
};

struct PlatformServices {
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<PathPrompter> paths;
    std::shared_ptr<Desktop> desktop;
};

// The services of this desktop: Qt's clipboard and file dialogs, the
// freedesktop file manager and notification interfaces over D-Bus.
PlatformServices system_services();
void install_system_services(runtime::App& app);
// The installed services; the system ones when none were installed.
const PlatformServices& services(runtime::App& app);

}  // namespace gui
