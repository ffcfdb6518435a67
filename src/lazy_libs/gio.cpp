// GIO's functions that the program calls (the desktop's animation setting,
// the keyring's error domains), with GObject's signal connection and the
// release of a reference (the legacy workbook's container objects).
// Ours first, outside the hidden block: only the library's own declarations
// take its visibility.
#include "lazy_libs/forward.h"

#pragma GCC visibility push(hidden)

#include <gio/gio.h>

extern "C" {

gboolean g_settings_get_boolean(GSettings* settings, const gchar* key) {
    return QM_LAZY_REAL(Gio, g_settings_get_boolean)(settings, key);
}
GSettings* g_settings_new(const gchar* schema_id) { return QM_LAZY_REAL(Gio, g_settings_new)(schema_id); }
gboolean g_settings_schema_has_key(GSettingsSchema* schema, const gchar* name) {
    return QM_LAZY_REAL(Gio, g_settings_schema_has_key)(schema, name);
}
GSettingsSchemaSource* g_settings_schema_source_get_default() {
    return QM_LAZY_REAL(Gio, g_settings_schema_source_get_default)();
}
GSettingsSchema* g_settings_schema_source_lookup(GSettingsSchemaSource* source, const gchar* schema_id,
                                                 gboolean recursive) {
    return QM_LAZY_REAL(Gio, g_settings_schema_source_lookup)(source, schema_id, recursive);
}
void g_settings_schema_unref(GSettingsSchema* schema) { QM_LAZY_REAL(Gio, g_settings_schema_unref)(schema); }
gulong g_signal_connect_data(gpointer instance, const gchar* detailed_signal, GCallback c_handler, gpointer data,
                             GClosureNotify destroy_data, GConnectFlags connect_flags) {
    return QM_LAZY_REAL(Gio, g_signal_connect_data)(instance, detailed_signal, c_handler, data, destroy_data,
                                                    connect_flags);
}
GQuark g_dbus_error_quark() { return QM_LAZY_REAL(Gio, g_dbus_error_quark)(); }
void g_object_unref(gpointer object) { QM_LAZY_REAL(Gio, g_object_unref)(object); }
GQuark g_io_error_quark() { return QM_LAZY_REAL(Gio, g_io_error_quark)(); }

}  // extern "C"

#pragma GCC visibility pop
