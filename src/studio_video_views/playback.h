#pragma once

// Playing the edit rather than the source: the player the editor steers,
// the state of the playhead beside it, and the tick that keeps the player
// inside the kept parts, each at its speed, and takes its position and
// newest picture into the playhead.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/frame.h"
#include "runtime/app.h"
#include "runtime/clock.h"
#include "studio/video/edit.h"

namespace documents {
class MediaPlayer;
}

namespace studio {

// The few operations of a media engine the editor needs. Seeks are
// asynchronous: the position goes on reporting the old time for a while.
class VideoPlayer {
public:
    virtual ~VideoPlayer() = default;
    // The sentence saying why the file cannot be played, once the engine
    // has given up on it.
    virtual std::optional<std::string> failure() const = 0;
    // Seconds of the source, never below 0.
    virtual double position() const = 0;
    virtual bool paused() const = 0;
    virtual bool ended() const = 0;
    virtual void seek(double seconds) = 0;
    virtual void set_rate(float rate) = 0;
    virtual void set_muted(bool muted) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // The newest picture, when one came since the last call.
    virtual std::optional<media::SurfaceFrame> take_new_frame() = 0;

    // Present, not paused and not at its end.
    bool is_playing() const { return !failure() && !paused() && !ended(); }
};

// How long a seek may stand for the player's position while the player has
// not got there, and how near counts as there.
inline constexpr double seek_settled_within = 0.05;
inline constexpr runtime::Duration seek_waits_at_most = std::chrono::milliseconds(1500);
// Seeks land at most this far before the source's end, where a frame
// still shows.
inline constexpr double seek_end_margin = 0.0005;
inline constexpr runtime::Duration tick_playing = std::chrono::milliseconds(16);
inline constexpr runtime::Duration tick_idle = std::chrono::milliseconds(120);

// The editor's side of playback.
struct PlayheadState {
    // Seconds of the source.
    double playhead = 0;
    // The rate last given to the player.
    float play_rate = 1;
    double seek_target = 0;
    // Set while a seek is pending.
    std::optional<runtime::Instant> seek_at;
    std::optional<media::SurfaceFrame> player_frame;
    // Pictures no longer shown, released at the next paint.
    std::vector<media::SurfaceFrame> released_pictures;
};

struct TickOutcome {
    bool playing = false;
    // The playhead moved or a new picture came.
    bool redraw = false;
};

// The sound is on only at normal speed in an edit that keeps it.
inline bool player_muted(bool edit_muted, float rate) { return edit_muted || rate != 1.0f; }

// One tick over the kept parts (`parts` as `VideoEdit::kept_parts` gives
// them, never empty).
TickOutcome playback_tick(PlayheadState& state, VideoPlayer& player, const std::vector<Segment>& parts, bool edit_muted,
                          runtime::Instant now);

// A seek of the player that the playhead stands in for until it lands.
void seek_player(PlayheadState& state, VideoPlayer* player, double seconds, runtime::Instant now);

// Opens a player for the editor; the real one drives `documents::MediaPlayer`.
using OpenVideoPlayer = std::function<std::unique_ptr<VideoPlayer>(const std::filesystem::path&, runtime::App&)>;
std::unique_ptr<VideoPlayer> open_media_player(const std::filesystem::path& path, runtime::App& app);

}  // namespace studio
