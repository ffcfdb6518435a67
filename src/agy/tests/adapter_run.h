#pragma once

// Test support: the adapter driver as a child process, spoken to over its
// standard streams one JSON line at a time.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/json.h"
#include "fake_agy.h"
#include "platform/process.h"

#ifndef QM_AGY_DRIVER
#error "QM_AGY_DRIVER must name the adapter driver program"
#endif

namespace agy::test_support {

class AdapterRun {
public:
    // Only a stuck adapter ever waits this long; it fails the test instead of hanging it.
    static constexpr auto stuck = std::chrono::seconds(30);

    explicit AdapterRun(const FakeAgy& fake, platform::EnvironmentMap extra = {}) {
        platform::ProcessSpec spec;
        spec.program = QM_AGY_DRIVER;
        spec.environment = fake.environment();
        for (auto& [name, value] : extra) spec.environment[name] = value;
        spec.working_dir = fake.work();
        spec.stdin_mode = platform::Stdio::Piped;
        auto child = platform::ChildProcess::spawn(spec);
        if (!child) {
            ADD_FAILURE() << "the adapter did not start: " << child.error().with_causes();
            return;
        }
        m_child.emplace(std::move(*child));
        m_input = m_child->take_stdin();
        m_output = m_child->take_stdout();
        if (auto err = m_child->take_stderr())
            m_stderr_reader = std::thread([this, pipe = std::move(*err)]() mutable {
                if (auto text = pipe.read_to_end()) m_stderr = std::move(*text);
            });
    }
    ~AdapterRun() {
        if (m_child) (void)m_child->kill_group();
        if (m_stderr_reader.joinable()) m_stderr_reader.join();
    }

    void send_text(std::string_view text) {
        if (m_input) (void)m_input->write_all(text);
    }
    void send(const base::Json& message) { send_text(base::to_json_text(message) + "\n"); }
    void close_input() {
        if (m_input) m_input->close();
    }

    // The next line, or nothing at the end of the output.
    std::optional<std::string> next_text() {
        for (;;) {
            if (auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            if (!m_output || m_ended) return std::nullopt;
            auto ready = m_output->wait_readable(std::chrono::duration_cast<std::chrono::milliseconds>(stuck));
            if (!ready || !*ready) {
                ADD_FAILURE() << "the adapter wrote nothing for " << stuck.count() << " seconds";
                m_ended = true;
                return std::nullopt;
            }
            char chunk[4096];
            auto n = m_output->read_some(chunk);
            if (!n || *n == 0)
                m_ended = true;
            else
                m_buffer.append(chunk, *n);
        }
    }
    base::Json next() {
        auto line = next_text();
        if (!line) return nullptr;
        auto parsed = base::parse_json(*line);
        EXPECT_TRUE(parsed) << *line;
        return parsed ? *parsed : base::Json(nullptr);
    }
    // Reads up to the answer with this id; the lines before it go to `before`.
    base::Json answer(const base::Json& id, std::vector<base::Json>* before = nullptr) {
        for (;;) {
            base::Json line = next();
            if (line.is_null()) return line;
            if (!line.contains("method") && line.contains("id") && line["id"] == id) return line;
            if (before) before->push_back(std::move(line));
        }
    }
    base::Json request(const base::Json& id, std::string_view method, base::Json params = base::Json::object(),
                       std::vector<base::Json>* before = nullptr) {
        base::Json message = base::Json::object();
        message["jsonrpc"] = "2.0";
        message["id"] = id;
        message["method"] = method;
        message["params"] = std::move(params);
        send(message);
        return answer(id, before);
    }

    // Closes the input and waits for the exit code; the rest of the output is read (into `rest`).
    int finish(std::vector<std::string>* rest = nullptr) {
        close_input();
        while (auto line = next_text())
            if (rest) rest->push_back(std::move(*line));
        if (!m_child) return -1;
        auto status = m_child->wait();
        if (m_stderr_reader.joinable()) m_stderr_reader.join();
        return status && status->code ? *status->code : -1;
    }
    // The error output; whole once finish() returned.
    const std::string& error_output() const { return m_stderr; }

private:
    std::optional<platform::ChildProcess> m_child;
    std::optional<platform::PipeWriter> m_input;
    std::optional<platform::PipeReader> m_output;
    std::thread m_stderr_reader;
    std::string m_stderr;
    std::string m_buffer;
    bool m_ended = false;
};

inline base::Json params_of(const base::Json& message) { return message.value("params", base::Json::object()); }

}  // namespace agy::test_support
