#include "devices/scrcpy.h"

// The archive is taken in whole at build time, so its byte count is the
// embedded bytes' own and can never drift from a number written down.
#ifdef QM_SCREEN_SERVER_JAR
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global qm_screen_server_begin\n"
    ".hidden qm_screen_server_begin\n"
    ".global qm_screen_server_end\n"
    ".hidden qm_screen_server_end\n"
    "qm_screen_server_begin:\n"
    ".incbin \"" QM_SCREEN_SERVER_JAR
    "\"\n"
    "qm_screen_server_end:\n"
    ".previous\n");
extern "C" const char qm_screen_server_begin[];
extern "C" const char qm_screen_server_end[];
#endif

namespace devices::scrcpy {

std::optional<std::string_view> embedded_archive() {
#ifdef QM_SCREEN_SERVER_JAR
    return std::string_view(qm_screen_server_begin,
                            static_cast<std::size_t>(qm_screen_server_end - qm_screen_server_begin));
#else
    return std::nullopt;
#endif
}

}  // namespace devices::scrcpy
