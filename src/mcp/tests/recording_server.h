#pragma once

// A stand-in for the running program's control endpoint: it records every
// request and answers each with what the test says.

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "control/endpoint.h"
#include "control/messages.h"
#include "control/pipe.h"

namespace mcp_test {

struct Recorded {
    std::string method;
    base::Json params;
    // Which connection carried it, from 1.
    int connection = 0;
};

// What to write back: a result, an error text, or (neither) closing the
// connection without an answer, as a program that quit would.
struct Reply {
    std::optional<base::Json> result;
    std::optional<std::string> error;
    bool close_after = false;
    // The error goes with id 0, as the program's last word on a connection
    // it closes without running the request.
    bool closing = false;

    static Reply ok(base::Json value) { return {std::move(value), std::nullopt, false}; }
    static Reply fail(std::string text) { return {std::nullopt, std::move(text), false}; }
    static Reply hang_up() { return {}; }
    static Reply close_saying(std::string reason) { return {std::nullopt, std::move(reason), true, true}; }
};

class RecordingServer {
public:
    using Answer = std::function<Reply(const std::string& method, const base::Json& params)>;

    RecordingServer(const std::filesystem::path& name_file, const std::filesystem::path& socket_folder, Answer answer)
        : m_answer(std::move(answer)) {
        auto endpoint = control::create_endpoint(name_file, socket_folder);
        if (!endpoint) {
            m_failure = endpoint.error().with_causes();
            return;
        }
        m_endpoint.emplace(std::move(*endpoint));
        m_thread = std::jthread([this] { serve(); });
    }
    ~RecordingServer() {
        m_stopping = true;
        if (m_endpoint) m_endpoint->shutdown();
        if (m_thread.joinable()) m_thread.join();
        {
            std::lock_guard lock(m_mutex);
            for (const control::PipeReader& open : m_open) open.shutdown();
        }
        m_connections.clear();
    }

    const std::string& failure() const { return m_failure; }

    std::vector<Recorded> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const Recorded& call : calls()) out.push_back(call.method);
        return out;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    // Each client on a thread of its own, as the program serves them.
    void serve() {
        for (int number = 1; !m_stopping; ++number) {
            auto connection = m_endpoint->accept();
            if (!connection) return;
            std::lock_guard lock(m_mutex);
            m_open.push_back(connection->reader);
            m_connections.emplace_back(
                [this, number, connection = std::move(*connection)]() mutable { talk(std::move(connection), number); });
        }
    }

    void talk(control::PipeConnection connection, int number) {
        control::LineReader reader(connection.reader);
        while (true) {
            std::string line;
            auto n = reader.read_line(line);
            if (!n || *n == 0) break;
            auto request = control::read_request(line);
            if (!request) break;
            {
                std::lock_guard lock(m_mutex);
                m_calls.push_back({request->method, request->params, number});
            }
            Reply reply = m_answer(request->method, request->params);
            if (!reply.result && !reply.error) break;
            control::Response response{
                .id = reply.closing ? 0 : request->id, .result = reply.result, .error = reply.error};
            if (!connection.writer.write_all(control::write_response(response))) break;
            if (reply.close_after) break;
        }
        connection.reader.shutdown();
    }

    Answer m_answer;
    std::string m_failure;
    std::optional<control::PipeEndpoint> m_endpoint;
    mutable std::mutex m_mutex;
    std::vector<Recorded> m_calls;
    std::vector<control::PipeReader> m_open;
    std::atomic<bool> m_stopping = false;
    // Declared last: they end before what they use.
    std::vector<std::jthread> m_connections;
    std::jthread m_thread;
};

}  // namespace mcp_test
