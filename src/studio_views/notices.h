#pragma once

// The one notice in which each of the studio's background actions ends:
// a success with a short sentence, or an error with the action's prefix and
// the error's causes joined by ": ". A window that closed meanwhile gets
// nothing, and the outcome is dropped.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace studio {

using WeakWindow = std::weak_ptr<gui::Window*>;

// The window, when it is still open.
gui::Window* live_window(const WeakWindow& window);

// "Not copied: " and the error with its causes.
std::string failure_text(std::string_view prefix, const base::Error& error);
void show_success(gui::Window& window, std::string message);
void show_failure(gui::Window& window, std::string message);
void show_warning(gui::Window& window, std::string message);
void show_info(gui::Window& window, std::string message);

// Puts PNG bytes on the clipboard as a picture, then says so: "Copied the
// picture." or, for a video's frame, "Copied the frame.".
void copied_picture(const WeakWindow& window, const base::Result<std::string>& png, std::string_view success,
                    runtime::App& app);
// "Saved {} ({})." with the file and its size, or "Not saved: ...".
void saved_picture(const WeakWindow& window, const base::Result<std::uint64_t>& bytes,
                   const std::filesystem::path& path);
// "Saved {}." with a video's file, or "Not saved: ...".
void saved_video(const WeakWindow& window, const base::Result<void>& written, const std::filesystem::path& path);
// "Made app icons in {}." and the folder shown in the file manager.
void made_app_icons(const WeakWindow& window, const base::Result<std::filesystem::path>& folder, runtime::App& app);

}  // namespace studio
