#include "gui/motion.h"

#include <gio/gio.h>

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
    m_reduced = !g_settings_get_boolean(settings, animations_key);
    g_signal_connect(settings, "changed::enable-animations", G_CALLBACK(on_animations_changed), nullptr);
}

void MotionWatcher::changed(bool reduced) {
    if (reduced == m_reduced) return;
    m_reduced = reduced;
    if (m_listener) m_listener(reduced);
}

}  // namespace gui
