// libvterm's functions that the program calls: the terminal's parser and
// screen.
// Ours first, outside the hidden block: only the library's own declarations
// take its visibility.
#include "lazy_libs/forward.h"

#pragma GCC visibility push(hidden)

#include <vterm.h>

extern "C" {

// Frees the screen and state obtained from it too, so those pointers must not be used afterwards.
void vterm_free(VTerm* vt) { QM_LAZY_REAL(Vterm, vterm_free)(vt); }
// Callbacks run during this call. An escape sequence may be split between two writes, because the
// parser keeps its place.
size_t vterm_input_write(VTerm* vt, const char* bytes, size_t len) {
    return QM_LAZY_REAL(Vterm, vterm_input_write)(vt, bytes, len);
}
VTerm* vterm_new(int rows, int cols) { return QM_LAZY_REAL(Vterm, vterm_new)(rows, cols); }
// Created at the first call and the same one afterwards; vt owns it.
VTermScreen* vterm_obtain_screen(VTerm* vt) { return QM_LAZY_REAL(Vterm, vterm_obtain_screen)(vt); }
VTermState* vterm_obtain_state(VTerm* vt) { return QM_LAZY_REAL(Vterm, vterm_obtain_state)(vt); }
// func receives what the terminal sends back towards the program running in it, such as answers to
// queries.
void vterm_output_set_callback(VTerm* vt, VTermOutputCallback* func, void* user) {
    QM_LAZY_REAL(Vterm, vterm_output_set_callback)(vt, func, user);
}
// Until this is enabled, a program's switch to the alternate screen does not get a separate
// buffer.
void vterm_screen_enable_altscreen(VTermScreen* screen, int altscreen) {
    QM_LAZY_REAL(Vterm, vterm_screen_enable_altscreen)(screen, altscreen);
}
// Delivers damage that merging has held back; without it the last changes may go unreported.
void vterm_screen_flush_damage(VTermScreen* screen) { QM_LAZY_REAL(Vterm, vterm_screen_flush_damage)(screen); }
// Returns 0 for a position outside the screen.
int vterm_screen_get_cell(const VTermScreen* screen, VTermPos pos, VTermScreenCell* cell) {
    return QM_LAZY_REAL(Vterm, vterm_screen_get_cell)(screen, pos, cell);
}
void vterm_screen_reset(VTermScreen* screen, int hard) { QM_LAZY_REAL(Vterm, vterm_screen_reset)(screen, hard); }
// The table is kept by pointer, not copied, so it has to outlive the screen.
void vterm_screen_set_callbacks(VTermScreen* screen, const VTermScreenCallbacks* callbacks, void* user) {
    QM_LAZY_REAL(Vterm, vterm_screen_set_callbacks)(screen, callbacks, user);
}
void vterm_screen_set_damage_merge(VTermScreen* screen, VTermDamageSize size) {
    QM_LAZY_REAL(Vterm, vterm_screen_set_damage_merge)(screen, size);
}
void vterm_set_size(VTerm* vt, int rows, int cols) { QM_LAZY_REAL(Vterm, vterm_set_size)(vt, rows, cols); }
void vterm_set_utf8(VTerm* vt, int is_utf8) { QM_LAZY_REAL(Vterm, vterm_set_utf8)(vt, is_utf8); }
void vterm_state_get_cursorpos(const VTermState* state, VTermPos* cursorpos) {
    QM_LAZY_REAL(Vterm, vterm_state_get_cursorpos)(state, cursorpos);
}
int vterm_state_get_penattr(const VTermState* state, VTermAttr attr, VTermValue* val) {
    return QM_LAZY_REAL(Vterm, vterm_state_get_penattr)(state, attr, val);
}

}  // extern "C"

#pragma GCC visibility pop
