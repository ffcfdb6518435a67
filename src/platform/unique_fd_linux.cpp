#include <unistd.h>

#include "platform/unique_fd.h"

namespace platform {

void UniqueFd::reset(int fd) {
    // close() is not retried on EINTR: on Linux the descriptor is gone either
    // way, and a retry could close one that another thread just opened.
    if (m_fd >= 0 && m_fd != fd) ::close(m_fd);
    m_fd = fd;
}

}  // namespace platform
