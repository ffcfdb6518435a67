#pragma once

// Settings → Storage: how much the program keeps on disk, where copies go,
// and each measured part with a button to show it and one to remove or
// clear it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/operations/storage_measure.h"

namespace workspace::storage {

class StorageView {
public:
    using Cx = runtime::Context<StorageView>;
    // Starts measuring at once, so the first drawing shows it under way.
    static runtime::Entity<StorageView> create(runtime::App& app);

    std::vector<std::filesystem::path> removing;
    std::optional<std::vector<StorageGroup>> groups;
    runtime::Task<void> measure_task;
    bool measuring = false;

    // Measures again; a measurement still under way is dropped, so only the
    // newest one is delivered.
    void refresh(Cx& cx);
    // The delivery of a measurement: replaces the groups whole.
    void set_groups(std::vector<StorageGroup> measured, Cx& cx);
    void ask_remove(const StorageItem& item, gui::Window& window, Cx& cx);
    void remove(const StorageItem& item, Cx& cx);
    void choose_copies_location(gui::Window& window, Cx& cx);
    void reset_copies_location(gui::Window& window, Cx& cx);
    // Notices go to `window` when it is given.
    void set_copies_location(const std::optional<std::filesystem::path>& folder, gui::Window* window, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);
};

// Waits on the UI thread for the measurement and hands it to the page; a
// page gone by then gets nothing, and the result is released at once.
runtime::Task<void> measuring_task(runtime::App& app, runtime::Task<std::vector<StorageGroup>> measurement,
                                   runtime::WeakEntity<StorageView> page);

// Fills the settings' Storage page.
void install_storage_page(runtime::App& app);

}  // namespace workspace::storage
