#include "ui/assets.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <QPainter>
#include <QResource>
#include <QSvgRenderer>

#include "base/thread_name.h"
#include "gui/icons.h"
#include "platform/folder_entries.h"
#include "platform/read_file.h"
#include "runtime/own_resources.h"

namespace ui {

namespace {

constexpr std::string_view android_path = "icons/own/android.svg";

QString to_qstring(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The bytes of an own resource without a copy: the resources are stored
// uncompressed and live as long as the program.
std::optional<QByteArray> own_bytes(std::string_view path) {
    QResource resource(Assets::own_root() + u'/' + to_qstring(path));
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) return std::nullopt;
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()));
}

std::vector<QString> kit_roots() {
    std::vector<QString> roots = gui::IconSet::shared().roots();
    std::erase(roots, Assets::own_root());
    return roots;
}

// An icon or a picture of the kit; a file past this is no asset.
constexpr std::size_t most_asset_bytes = 64 * 1024 * 1024;

QString under(const QString& root, std::string_view path) {
    return root.endsWith(u'/') ? root + to_qstring(path) : root + u'/' + to_qstring(path);
}

}  // namespace

QString Assets::own_root() { return QStringLiteral(":/quillmarch/ui/own"); }

const std::vector<std::string>& Assets::own_paths() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> out;
        for (const std::string& name : runtime::own_resource_files((own_root() + "/icons").toStdString()))
            if (name.ends_with(".svg") && name.find('/') == std::string::npos) out.push_back("icons/" + name);
        return out;
    }();
    return paths;
}

void Assets::install() {
    std::vector<QString> roots = kit_roots();
    roots.insert(roots.begin(), own_root());
    gui::IconSet::shared().set_roots(std::move(roots));
}

base::Result<std::optional<QByteArray>> Assets::load(std::string_view path) const {
    if (path == android_path) return own_bytes(path);
    const auto& own = own_paths();
    if (std::binary_search(own.begin(), own.end(), path, std::less<>())) return own_bytes(path);
    if (path.empty()) return std::optional<QByteArray>();
    for (const QString& root : kit_roots()) {
        const QString name = under(root, path);
        if (name.startsWith(u':')) {
            // Built into the program: read from its resources, never a file.
            QResource resource(name);
            if (resource.isValid()) return std::optional<QByteArray>(resource.uncompressedData());
            continue;
        }
        // A folder of pictures on disk, as the tests give: read as any
        // named file is, never waiting on a pipe at the name.
        auto bytes = platform::read_named_file(name.toStdString(), most_asset_bytes);
        if (bytes) return std::optional<QByteArray>(QByteArray::fromStdString(*bytes));
    }
    return base::fail(fmt::format("could not find asset at path \"{}\"", path));
}

base::Result<std::vector<std::string>> Assets::list(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const QString& root : kit_roots()) {
        const auto keep = [&](std::string relative) {
            if (relative.starts_with(prefix)) out.push_back(std::move(relative));
        };
        if (root.startsWith(u':')) {
            for (std::string& relative : runtime::own_resource_files(root.toStdString())) keep(std::move(relative));
            continue;
        }
        // A folder of pictures on disk, as the tests give: walked as any
        // named folder is, a link at an entry left out.
        (void)platform::walk_tree(root.toStdString(), [&](const platform::TreeEntry& entry) {
            if (entry.kind == platform::PathKind::File) keep(entry.relative.generic_string());
            return platform::WalkStep::Enter;
        });
    }
    for (const auto& path : own_paths())
        if (path.starts_with(prefix)) out.push_back(path);
    if (out.size() >= 2) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return out;
}

namespace {

using LogoTable = std::map<std::string, AgentLogo, std::less<>>;

LogoTable draw_logos() {
    LogoTable table;
    for (const char* name : {"claude", "codex", "gemini", "antigravity", "cline"}) {
        const std::optional<std::string> svg =
            runtime::own_resource(std::string(":/quillmarch/ui/logos/") + name + ".svg");
        if (!svg) continue;
        AgentLogo logo;
        logo.svg = QByteArray::fromStdString(*svg);
        QSvgRenderer renderer(logo.svg);
        if (!renderer.isValid()) continue;
        logo.image = QImage(128, 128, QImage::Format_ARGB32_Premultiplied);
        logo.image.fill(Qt::transparent);
        {
            QPainter painter(&logo.image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
        }
        logo.image.setDevicePixelRatio(2.0);
        table.emplace(name, std::move(logo));
    }
    return table;
}

// The logos are drawn once, by whoever takes the drawing first: the start's
// own thread, or the first asker; every other asker waits for that drawing.
struct LogoDrawing {
    std::mutex lock;
    std::condition_variable drawn;
    bool taken = false;
    std::atomic<bool> done = false;
    LogoTable table;
};

LogoDrawing& logo_drawing() {
    static LogoDrawing drawing;
    return drawing;
}

bool take_drawing(LogoDrawing& drawing) {
    std::lock_guard lock(drawing.lock);
    return !std::exchange(drawing.taken, true);
}

void finish_drawing(LogoDrawing& drawing, LogoTable table) {
    {
        std::lock_guard lock(drawing.lock);
        drawing.table = std::move(table);
        drawing.done.store(true, std::memory_order_release);
    }
    drawing.drawn.notify_all();
}

const LogoTable& drawn_logos() {
    LogoDrawing& drawing = logo_drawing();
    if (drawing.done.load(std::memory_order_acquire)) return drawing.table;
    if (take_drawing(drawing)) finish_drawing(drawing, draw_logos());
    std::unique_lock lock(drawing.lock);
    drawing.drawn.wait(lock, [&] { return drawing.done.load(std::memory_order_relaxed); });
    return drawing.table;
}

}  // namespace

std::jthread draw_agent_logos_aside() {
    LogoDrawing& drawing = logo_drawing();
    if (!take_drawing(drawing)) return {};
    try {
        return base::spawn_named_thread("agent-logos",
                                        [&drawing](std::stop_token) { finish_drawing(drawing, draw_logos()); });
    } catch (const std::system_error&) {
        // Drawn here then, as the first asker would.
        finish_drawing(drawing, draw_logos());
        return {};
    }
}

const AgentLogo* agent_logo(std::string_view key) {
    const LogoTable& logos = drawn_logos();
    auto it = logos.find(key);
    return it == logos.end() ? nullptr : &it->second;
}

}  // namespace ui
