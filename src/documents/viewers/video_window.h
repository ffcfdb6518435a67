#pragma once

// The window of its own in which a video covers a whole display. It draws
// the very player the preview draws, so playback goes on unchanged as the
// picture moves between them; whoever holds this closes it by dropping it.

#include <functional>
#include <memory>

#include "base/error.h"
#include "documents/viewers/media_player.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

class QObject;
class QScreen;

namespace documents {

// The window's root: black wherever the player leaves room.
class FullScreenVideo {
public:
    using Cx = runtime::Context<FullScreenVideo>;
    explicit FullScreenVideo(runtime::Entity<MediaPlayer> player) : m_player(std::move(player)) {}
    gui::Element render(gui::Window& window, Cx& cx);

private:
    runtime::Entity<MediaPlayer> m_player;
};

class VideoWindow {
public:
    // Opens over all of `screen`, with the look and text size of `from`,
    // and gives the player's keys to it. `closed` runs, on a later turn,
    // when the user closes it through the desktop rather than the player.
    static base::Result<std::unique_ptr<VideoWindow>> open(runtime::App& app, runtime::Entity<MediaPlayer> player,
                                                           QScreen& screen, gui::Window& from,
                                                           std::function<void(runtime::App&)> closed);
    VideoWindow(const VideoWindow&) = delete;
    VideoWindow& operator=(const VideoWindow&) = delete;
    ~VideoWindow();

    gui::Window& window() { return *m_window; }
    // Takes it off the screen now; the window itself goes when this is
    // dropped, which must wait until its own input has been handled.
    void hide();

private:
    VideoWindow() = default;

    std::unique_ptr<gui::Window> m_window;
    std::unique_ptr<QObject> m_close_watch;
};

}  // namespace documents
