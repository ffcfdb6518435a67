/*
 * Gives a test a real store on disk with one project in it, and a way to make chosen SQL
 * statements fail. The constructor makes the folder, opens the store and then the project, in that
 * order, because each step needs the one before. Problems are reported as test failures with their
 * whole chain of causes.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/handle.h"
#include "store/projects.h"
#include "store/sessions.h"

namespace agent::test_support {

// A migrated store in a fresh folder with one workspace, removed afterwards.
class StoreFixture {
public:
    // `prefix` names the folder after the tests that use it.
    explicit StoreFixture(std::string_view prefix = "qm-hub") {
        // The random suffix keeps tests that run at the same time out of each other's folders.
        std::random_device rd;
        m_folder = std::filesystem::temp_directory_path() / fmt::format("{}-{:x}", prefix, rd() ^ (rd() << 1));
        std::filesystem::create_directories(m_folder / "work");
        auto opened = store::StoreHandle::open(m_folder / "data" / "quillmarch.db");
        if (!opened) ADD_FAILURE() << opened.error().with_causes();
        m_store.emplace(std::move(*opened));
        auto project = store::open_project(*m_store, m_folder / "work");
        if (!project) ADD_FAILURE() << project.error().with_causes();
        m_project = std::move(*project);
    }
    ~StoreFixture() {
        // The fixture lets go of its store before the folder that holds the database is removed.
        // The error_code form keeps a failed removal from throwing out of a destructor.
        m_store.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    // A copy would remove the same folder a second time, under the other's feet.
    StoreFixture(const StoreFixture&) = delete;
    StoreFixture& operator=(const StoreFixture&) = delete;

    const store::StoreHandle& store() const { return *m_store; }
    const store::Project& project() const { return m_project; }
    const std::filesystem::path& folder() const { return m_folder; }

    store::Session new_session(const std::string& title = "A chat", const std::string& agent = "claude") const {
        auto session = store::create_session(*m_store, m_project.id, title, agent);
        if (!session) ADD_FAILURE() << session.error().with_causes();
        // A failure is recorded and the test goes on with a default Session.
        return session ? *session : store::Session{};
    }

    // While refused, every such statement fails ("INSERT ON messages",
    // "UPDATE OF facts ON sessions").
    void refuse(const std::string& name, const std::string& what, bool refuse = true) const {
        // Both texts go into the SQL as they stand: "no_settings" and "UPDATE ON settings" give
        // CREATE TEMP TRIGGER no_settings BEFORE UPDATE ON settings. A temp trigger belongs to the
        // connection that made it, so it refuses only statements run on that one. To lift a
        // refusal, pass the same name with refuse false; `what` is then ignored.
        auto conn = m_store->lock_conn();
        auto done = refuse ? conn->execute_batch(fmt::format("CREATE TEMP TRIGGER {} BEFORE {} "
                                                             "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END;",
                                                             name, what))
                           : conn->execute_batch(fmt::format("DROP TRIGGER temp.{}", name));
        if (!done) ADD_FAILURE() << done.error().with_causes();
    }

private:
    std::filesystem::path m_folder;
    std::optional<store::StoreHandle> m_store;
    store::Project m_project;
};

}  // namespace agent::test_support
