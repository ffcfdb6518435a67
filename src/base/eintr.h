#pragma once

// A system call that a signal cut short is made again here alone, so that
// each caller neither forgets a call nor writes the loop its own way.

#include <cerrno>

namespace base {

// Makes `call` again for as long as it fails with EINTR, and gives its last
// answer; errno is as that answer left it. For the system's calls that fail
// with a negative answer (read, write, poll, waitpid ...).
template <typename Call>
auto retry_on_eintr(Call&& call) -> decltype(call()) {
    for (;;) {
        auto answer = call();
        if (!(answer < 0) || errno != EINTR) return answer;
    }
}

}  // namespace base
