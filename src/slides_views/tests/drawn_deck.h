#pragma once

// A deck served by the real artifact server and drawn by a deck view's
// render page in a window of its own, offscreen, in the engine the program
// ships: what the export's engine tests and its PDF benchmark share. The
// program using it prepares the web engine before its application object.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <fstream>

#include "artifact_server/kinds.h"
#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "control/registry.h"
#include "files/disk_watch.h"
#include "gui/testing/fake_services.h"
#include "runtime/test_app.h"
#include "slides_views/deck_methods.h"
#include "slides_views/export_deck.h"
#include "test_support/temp_dir.h"

namespace slides_views::testing {

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Blank {
    gui::Element render(gui::Window&, runtime::Context<Blank>&) { return gui::div().size_full(); }
};

class DrawnDeck {
public:
    static constexpr std::int64_t workspace = 7;

    // A deck titled "Plan" whose site holds `files`.
    explicit DrawnDeck(const std::vector<std::pair<std::string, std::string>>& files) {
        services.install(app);
        artifacts::ServerSettings settings;
        settings.ports = {0, 0};
        auto servers = std::make_shared<artifacts::Servers>(settings);
        artifacts::Hub::init(work.path() / "library", app, servers);
        artifacts::HubHost host;
        host.project = [this](std::int64_t id, runtime::App&) -> std::optional<artifacts::HubHost::Project> {
            if (id != workspace) return std::nullopt;
            return artifacts::HubHost::Project{"Site", {work.path() / "project"}};
        };
        artifacts::Hub::set_host(std::move(host), app);
        app.run_until_idle();
        auto [sender, receiver] = runtime::unbounded_channel<slides::DeckNotice>();
        slides::DeckKindOptions options;
        options.disk = disk;
        options.notices = sender;
        std::weak_ptr<artifacts::Servers> weak = servers;
        options.rooms = [weak](const std::string& id) -> std::shared_ptr<artifacts::Room> {
            auto held = weak.lock();
            auto server = held ? held->find_room(id) : nullptr;
            return server ? std::shared_ptr<artifacts::Room>(server, &server->room) : nullptr;
        };
        auto kind = std::make_shared<slides::DeckKind>(std::move(options));
        artifacts::register_kind(*artifacts::Hub::artifacts_entity(app)->read(app).handles().kinds, "slides", kind);
        Decks::init(app, kind, std::move(receiver), {});
        root = app.new_entity<Blank>();
        window = std::make_unique<gui::Window>(
            app, gui::AnyView(root), gui::WindowOptions{.title = "Test", .size = {800, 600}, .centered = false});
        window->show();
        window->draw_frame();
        // The seam the hub's drawing views fill in the program: one view of
        // the deck, drawn in this window.
        set_export_drawer(app, [this](const std::string& id, runtime::App& app) -> DeckView::Job<ExportDrawing> {
            auto entity = artifacts::Hub::artifacts_entity(app);
            auto serving = entity->update(
                app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& acx) { return a.serve(id, acx); });
            return app.spawn(
                [serving = std::move(serving), id, this](runtime::App& app) mutable -> DeckView::Job<ExportDrawing> {
                    auto held = std::move(serving);
                    base::Result<std::string> address = co_await std::move(held);
                    if (!address) co_return base::fail(std::move(address.error()));
                    if (!view)
                        view = app.new_entity<DeckView>(
                            [&](DeckView::Cx& cx) { return DeckView::make(id, *address, "h", cx); });
                    co_return ExportDrawing{view, window->weak_handle()};
                });
        });
        auto made = app.block_on(
            control::call_method("deck.create", {{"project_id", workspace}, {"title", "Plan"}}, app).reply);
        deck = *artifacts::Hub::artifacts_entity(app)->read(app).find((**made)["id"].get<std::string>());
        for (const auto& [name, bytes] : files) write_bytes(artifacts::site_folder(deck) / name, bytes);
    }
    ~DrawnDeck() {
        view = {};
        app.run_until_idle();
        window.reset();
        app.run_until_idle();
    }

    // Only a bound on a hang: a PDF of two slides costs the engine seconds
    // of processor time, and a busy machine shares it out slowly.
    template <class Done>
    bool turn_until(Done&& done, int seconds = 180) {
        QDeadlineTimer bound(std::chrono::seconds{seconds});
        while (!done() && !bound.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            app.run_until_idle();
            QThread::msleep(1);
        }
        return done();
    }
    // A task's value once it ended, or why it did not.
    template <class T>
    base::Result<T> finished(runtime::Task<base::Result<T>>& task) {
        if (!turn_until([&] { return !task.is_pending(); })) return base::fail("the task did not end");
        auto value = task.take();
        return value ? std::move(*value) : base::Result<T>(base::fail("the task gave nothing"));
    }
    base::Result<std::filesystem::path> exported(slides::ExportFormat format,
                                                 std::optional<std::string> slide = std::nullopt) {
        auto saving = export_deck(deck.manifest.id, format, std::move(slide), app);
        if (!saving) return base::fail(std::move(saving.error()));
        base::Result<SavedExport> saved = finished(*saving);
        if (!saved) return base::fail(std::move(saved.error()));
        return std::move(saved->path);
    }

    qm_test::TempDir work;
    runtime::TestApp app;
    gui::testing::FakeServices services;
    std::shared_ptr<files::DiskWatch> disk = files::DiskWatch::start().value();
    runtime::Entity<Blank> root;
    std::unique_ptr<gui::Window> window;
    runtime::Entity<DeckView> view;
    artifacts::Artifact deck;
};

}  // namespace slides_views::testing
