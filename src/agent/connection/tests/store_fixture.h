#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/root.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "test_support/temp_dir.h"

namespace agent::test_support {

// A migrated store in a fresh folder with one workspace, removed afterwards.
class StoreFixture {
public:
    StoreFixture() {
        auto opened = store::StoreHandle::open(m_folder.path() / "data" / "quillmarch.db");
        if (!opened) ADD_FAILURE() << opened.error().with_causes();
        m_store.emplace(std::move(*opened));
        auto project = store::open_project(*m_store, m_folder.mkdir("work"));
        if (!project) ADD_FAILURE() << project.error().with_causes();
        m_project = std::move(*project);
        // Held as the workspace model holds a workspace's folder: an agent
        // starts, and a checkpoint is restored, only in a held one.
        if (!platform::Root::hold(platform::NamedFolder::user_named(m_project.path))) ADD_FAILURE() << "not held";
    }
    StoreFixture(const StoreFixture&) = delete;
    StoreFixture& operator=(const StoreFixture&) = delete;

    const store::StoreHandle& store() const { return *m_store; }
    const store::Project& project() const { return m_project; }
    const std::filesystem::path& folder() const { return m_folder.path(); }
    // The folder, for writing files into it.
    const ::qm_test::TempDir& temp() const { return m_folder; }

    store::Session new_session(const std::string& title = "A chat", const std::string& agent = "claude") const {
        auto session = store::create_session(*m_store, m_project.id, title, agent);
        if (!session) ADD_FAILURE() << session.error().with_causes();
        return session ? *session : store::Session{};
    }

    // While refused, every such statement fails ("INSERT ON messages",
    // "UPDATE OF facts ON sessions", "DELETE ON sessions").
    void refuse(const std::string& name, const std::string& what, bool refuse = true) const {
        auto conn = m_store->lock_conn();
        auto done = refuse ? conn->execute_batch(fmt::format("CREATE TEMP TRIGGER {} BEFORE {} "
                                                             "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END;",
                                                             name, what))
                           : conn->execute_batch(fmt::format("DROP TRIGGER temp.{}", name));
        if (!done) ADD_FAILURE() << done.error().with_causes();
    }

private:
    // First, so that it goes last: the store closes before its folder is removed.
    ::qm_test::TempDir m_folder;
    std::optional<store::StoreHandle> m_store;
    store::Project m_project;
};

}  // namespace agent::test_support
