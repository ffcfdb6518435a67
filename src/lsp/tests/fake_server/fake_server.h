#pragma once

// The scripted fake language server of the tests: a scenario of steps in a
// temporary folder, and the record of every message the server read.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "test_support/temp_dir.h"

#ifndef QM_PYTHON3
#define QM_PYTHON3 "/usr/bin/python3"
#endif

namespace lsp_test {

class FakeServer {
public:
    explicit FakeServer(const base::Json& steps) {
        m_folder.write("scenario.json", base::to_json_text(steps));
        // A program file that the table's lookup can find by name.
        m_program =
            m_folder.write("fake-server",
                           "#!/bin/sh\nexec '" QM_PYTHON3 "' '" QM_FAKE_LSP_SERVER "' '" +
                               (m_folder.path() / "scenario.json").string() + "' '" + record_path().string() + "'\n",
                           0755);
    }

    const std::filesystem::path& program() const { return m_program; }
    const std::filesystem::path& folder() const { return m_folder.path(); }
    std::filesystem::path record_path() const { return m_folder.path() / "record.jsonl"; }

    // Every message the server read so far, in order.
    std::vector<base::Json> received() const {
        std::vector<base::Json> out;
        std::ifstream in(record_path());
        for (std::string line; std::getline(in, line);) {
            if (auto value = base::parse_json(line)) out.push_back(*value);
        }
        return out;
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& message : received()) {
            out.push_back(message.contains("method") ? message["method"].get<std::string>() : "(answer)");
        }
        return out;
    }

private:
    qm_test::TempDir m_folder;
    std::filesystem::path m_program;
};

// A framed message as the server writes it.
inline std::string frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
inline std::string response(const std::string& result) { return R"({"jsonrpc":"2.0","id":1,"result":)" + result + "}"; }

}  // namespace lsp_test
