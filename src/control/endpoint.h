#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "control/pipe.h"
#include "platform/local_socket.h"

namespace control {

// Every endpoint's socket is named this prefix and 32 lowercase hex digits.
inline constexpr std::string_view pipe_name_prefix = "quillmarch-";

// A new unguessable endpoint name ("quillmarch-" and 32 hex digits).
std::string make_pipe_name();

// A published local endpoint: a listening socket whose absolute path stands
// in the endpoint's name file. It belongs to the one thread that accepts on it.
class PipeEndpoint {
public:
    // Waits for the next client of this user.
    [[nodiscard]] base::Result<PipeConnection> accept();
    // Stops accepting, from any thread: a waiting accept fails at once.
    void shutdown() const { m_listener.shutdown(); }

    // The socket's absolute path, as the name file holds it.
    const std::string& pipe_name() const { return m_pipe_name; }

private:
    friend base::Result<PipeEndpoint> create_endpoint(const std::filesystem::path&, const std::filesystem::path&);
    PipeEndpoint(platform::LocalListener listener, std::string name)
        : m_listener(std::move(listener)), m_pipe_name(std::move(name)) {}

    platform::LocalListener m_listener;
    std::string m_pipe_name;
};

// Creates an endpoint with a new socket in the private runtime folder and
// publishes its path in `name_file`, once it listens. Fails when another
// process already answers on the name in that file.
[[nodiscard]] base::Result<PipeEndpoint> create_endpoint(const std::filesystem::path& name_file);
// The same with the socket in `socket_folder`, which must be private to the user.
[[nodiscard]] base::Result<PipeEndpoint> create_endpoint(const std::filesystem::path& name_file,
                                                         const std::filesystem::path& socket_folder);

}  // namespace control
