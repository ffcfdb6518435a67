#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace base {

// Names the calling thread. The kernel keeps only 15 bytes, so the full name
// is also kept in a thread-local for crash reports and logs.
void set_current_thread_name(std::string_view name);
// The full name given to this thread, or "<unnamed>".
const std::string& current_thread_name();

// Starts a thread that carries its name from its first instruction.
std::jthread spawn_named_thread(std::string name, std::function<void(std::stop_token)> body);

}  // namespace base
