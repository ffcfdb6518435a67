#include <string>

#include <QOpenGLContext>
#include <QSurfaceFormat>

#include "base/log.h"
#include "platform/program_module.h"
#include "web_engine/engine.h"

// Qt's GUI library exports these; only its private headers declare them.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace web_engine {
namespace {

constexpr const char* module_file = "quillmarch-web-engine.so";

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
#ifdef QM_WEB_ENGINE_MODULE
    constexpr const char* built_at = QM_WEB_ENGINE_MODULE;
#else
    constexpr const char* built_at = "";
#endif
    auto entry = platform::program_module_entry(module_file, built_at, entry_name);
    if (!entry) return base::fail(base::Error(std::string(load_failure)).with_cause(std::move(entry).error()));
    Engine* made = reinterpret_cast<EngineEntry>(*entry)();
    if (!made)
        return base::fail(base::Error(std::string(load_failure))
                              .with_cause(base::Error(fmt::format("Its module {} gives no engine.", module_file))));
    QM_INFO("web engine loaded");
    return made;
}

}  // namespace

base::Result<Engine*> engine() {
    static const base::Result<Engine*> made = load();
    return made;
}

}  // namespace web_engine
