#include <filesystem>
#include <string>
#include <vector>

#include <QLibrary>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include "base/log.h"
#include "platform/paths.h"
#include "web_engine/engine.h"

// Qt's GUI library exports these; only its private headers declare them.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace web_engine {
namespace {

constexpr const char* module_file = "quillmarch-web-engine.so";

// Beside the program, else where the build put it (for the tests, whose
// programs lie elsewhere).
std::vector<std::filesystem::path> module_places() {
    std::vector<std::filesystem::path> places;
    if (auto program = platform::current_exe()) places.push_back(program->parent_path() / module_file);
#ifdef QM_WEB_ENGINE_MODULE
    places.emplace_back(QM_WEB_ENGINE_MODULE);
#endif
    return places;
}

// The engine draws into textures that the window's OpenGL context must
// share. Qt makes the context they share at the application's start only
// when told before it (and then every window pays for the graphics
// driver), so it is made here, just before the engine's first use; it lives
// as long as the program, as Qt's own would.
void make_share_context() {
    if (qt_gl_global_share_context()) return;
    auto* context = new QOpenGLContext();
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) QM_WARN("the OpenGL context that web pages share could not be made");
    qt_gl_set_global_share_context(context);
}

base::Result<Engine*> load() {
    make_share_context();
    std::vector<std::string> failures;
    for (const auto& place : module_places()) {
        // Never unloaded: the engine's threads run in it until the program ends.
        auto* library = new QLibrary(QString::fromStdString(place.string()));
        if (!library->load()) {
            failures.push_back(library->errorString().toStdString());
            delete library;
            continue;
        }
        auto entry = reinterpret_cast<EngineEntry>(library->resolve(entry_name));
        Engine* made = entry ? entry() : nullptr;
        if (!made) {
            failures.push_back(fmt::format("{} gives no engine", place.string()));
            continue;
        }
        QM_INFO("web engine loaded from {}", place.string());
        return made;
    }
    std::string tried;
    for (const auto& failure : failures) tried += (tried.empty() ? "" : "; ") + failure;
    return base::fail(base::Error(std::string(load_failure))
                          .with_cause(base::Error(fmt::format("Its module did not open: {}.", tried))));
}

}  // namespace

base::Result<Engine*> engine() {
    static const base::Result<Engine*> made = load();
    return made;
}

}  // namespace web_engine
