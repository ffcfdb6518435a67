#include "theme/fonts/font_config_warmup.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/thread_name.h"

namespace theme {

FontConfigWarmup::FontConfigWarmup() {
    try {
        // A failure here is met again, and reported, by the text system.
        m_thread = base::spawn_named_thread("font-config", [](std::stop_token) { (void)FcInit(); });
    } catch (const std::system_error& error) {
        QM_DEBUG("the font-config thread did not start: {}", base::errno_text(error.code().value()));
    }
}

void FontConfigWarmup::wait() {
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace theme
