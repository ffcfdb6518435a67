#include "gui/motion.h"

#include <chrono>

// GIO before Qt, whose `signals` keyword would break GIO's declarations.
#include <gio/gio.h>

#include <QTimer>

#include "base/log.h"
#include "lazy_libs/library.h"

namespace gui {

namespace {

constexpr const char* interface_schema = "org.gnome.desktop.interface";
constexpr const char* animations_key = "enable-animations";

void on_animations_changed(GSettings* settings, const gchar*, gpointer) {
    MotionWatcher::instance().changed(!g_settings_get_boolean(settings, animations_key));
}

}  // namespace

MotionWatcher& MotionWatcher::instance() {
    static MotionWatcher* watcher = new MotionWatcher();
    return *watcher;
}

MotionWatcher::MotionWatcher() {
    // Read a moment after the first window shows rather than before it
    // answers: GIO and its settings backend cost the start milliseconds, and
    // nothing the first frames draw needs the setting.
    QTimer::singleShot(std::chrono::milliseconds(500), [this] { read(); });
}

void MotionWatcher::read() {
    // GIO is opened here; without it motion stays on, as on a desktop
    // without the schema.
    if (auto loaded = lazy_libs::load(lazy_libs::Library::Gio); !loaded) {
        QM_WARN("the desktop's animation setting is not read: {}", loaded.error().message());
        return;
    }
    // Asking GSettings for a schema it does not know ends the process, so
    // the schema and its key are looked up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, interface_schema, TRUE);
    if (!schema) return;
    const bool has_key = g_settings_schema_has_key(schema, animations_key);
    g_settings_schema_unref(schema);
    if (!has_key) return;
    // Kept for the life of the process: its change signal is how the
    // desktop tells us, through the GLib loop Qt runs on.
    GSettings* settings = g_settings_new(interface_schema);
    g_signal_connect(settings, "changed::enable-animations", G_CALLBACK(on_animations_changed), nullptr);
    changed(!g_settings_get_boolean(settings, animations_key));
}

void MotionWatcher::changed(bool reduced) {
    if (reduced == m_reduced) return;
    m_reduced = reduced;
    if (m_listener) m_listener(reduced);
}

}  // namespace gui
