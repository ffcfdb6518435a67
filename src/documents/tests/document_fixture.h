/*
 * Gives a test a whole document to drive: open builds a FileView over a file, and the editing
 * helpers change it and run the app until idle unless told to stop short, so results can be read
 * at once. The document's events are collected in the fixture and its calls to the language
 * servers in RecordingServers. open must come before any helper that reaches the document, as doc
 * is empty until then.
 */
#pragma once

// A document over a file of a temporary folder, in a test application with
// fake platform services, kept copies in the folder and language servers
// that record what they are told.

#include <fstream>
#include <sstream>

#include "documents/file_view/file_view.h"
#include "gui/testing/fake_services.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/preferences.h"

namespace documents::testing {

namespace fs = std::filesystem;
using runtime::Entity;

// A file that cannot be opened gives an empty string, so a test that must tell it from an empty
// file has to check that it exists.
inline std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts what the document tells the language servers.
class RecordingServers final : public LanguageServers {
public:
    int opened = 0;
    std::vector<std::string> changes;
    int saved = 0;
    bool is_open(const fs::path&) const override { return true; }
    void did_open(const fs::path&, std::string_view) override { ++opened; }
    void did_change(const fs::path&, std::string_view text) override { changes.emplace_back(text); }
    void did_save(const fs::path&) override { ++saved; }
    void did_close(const fs::path&) override {}
    void files_changed(const std::vector<fs::path>& paths) override {
        // Only the file name is kept, so files of one name in two folders look alike.
        for (const fs::path& path : paths) rewritten.push_back(path.filename().string());
    }
    std::vector<std::string> rewritten;
};

struct DocumentFixture {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    qm_test::TempDir dir;
    // Built from dir, so dir must stay declared above it.
    std::shared_ptr<const KeptCopies> kept = std::make_shared<const KeptCopies>(dir.path() / "data" / "unsaved");
    std::shared_ptr<RecordingServers> servers = std::make_shared<RecordingServers>();
    Entity<FileView> doc;

    DocumentFixture() { set_up(); }
    explicit DocumentFixture(runtime::TestApp::Options options) : app(options) { set_up(); }
    // open gives the folder as an InWorkspace home, which is reached only through a held root, so
    // this has to run before open.
    void set_up() {
        services.install(app);
        // Held as the workspace model holds a workspace's folder.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path())));
    }

    // Starts from default preferences and replaces the global ones, so it undoes other preferences
    // a test set before.
    void set_auto_save(theme::AutoSave mode) {
        theme::Preferences preferences;
        preferences.editor.auto_save = mode;
        app.set_global(preferences);
    }
    // With `then_idle` false the file is still to be read: the test runs the
    // steps of its opening itself.
    void open(const fs::path& path, std::string display_path = {}, bool workspace_requests = true,
              bool then_idle = true) {
        doc = app.new_entity<FileView>([&](FileView::Cx& cx) {
            return FileView(cx, DocumentOptions{.path = path,
                                                .home = documents::InWorkspace{dir.path()},
                                                .display_path = std::move(display_path),
                                                .workspace_requests = workspace_requests,
                                                .kept = kept,
                                                .language_servers = servers});
        });
        events.clear();
        // Subscribing needs the finished view, so events from its construction are not collected,
        // while those of the idle run below are. The callback captures this fixture, which must
        // therefore stay where it is.
        subscription = app.subscribe<FileViewEvent>(doc, [this](const FileViewEvent& e) { events.push_back(e); });
        if (then_idle) app.run_until_idle();
    }
    void select(std::size_t a, std::size_t b) {
        v().editor().update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
            e.buffer().select_range(a, b);
            cx.notify();
        });
        app.run_until_idle();
    }
    editor::Range selection() const { return v().editor().read(app).buffer().selections().primary().range(); }
    std::vector<FileViewEvent> events;
    runtime::Subscription subscription;
    const FileView& v() const { return doc.read(app); }
    std::string text() const { return v().editor().read(app).text().to_string(); }
    template <class F>
    auto update(F&& fn) {
        return doc.update(app, [&](FileView& view, FileView::Cx& cx) { return fn(view, cx); });
    }
    // An edit as typing makes it, at `at`.
    void type_at(std::size_t at, std::string_view text, bool then_idle = true) {
        // The text goes in at an empty range, so nothing is replaced, and take_changes then lets
        // the editor act on the edit. A refused edit fails the test but leaves only the lambda:
        // take_changes is skipped and type_at goes on.
        v().editor().update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
            ASSERT_TRUE(e.buffer().edit({editor::Splice{editor::Range{at, at}, std::string(text)}}));
            e.take_changes(cx);
        });
        if (then_idle) app.run_until_idle();
    }
    void erase(std::size_t begin, std::size_t end) {
        v().editor().update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
            ASSERT_TRUE(e.buffer().edit({editor::Splice{editor::Range{begin, end}, ""}}));
            e.take_changes(cx);
        });
        app.run_until_idle();
    }
    bool save(bool explicit_save) {
        auto task = update([&](FileView& view, FileView::Cx& cx) { return view.save(explicit_save, cx); });
        // False stands both for a save that was not started and for one that failed or answered
        // false.
        if (!task) return false;
        auto saved = app.block_on(*task);
        return saved && *saved;
    }
    void wait(runtime::Duration d) {
        app.advance_clock(d);
        app.run_until_idle();
    }
};

}  // namespace documents::testing
