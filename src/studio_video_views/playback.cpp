/*
 * Plays the source video as if its cuts and speeds were already applied. Each tick reads the
 * player's position, settles a pending seek, lets steer jump over cuts or change the rate, and
 * then stores the playhead and the newest picture in PlayheadState. A jump goes through
 * seek_player, so that later ticks know to wait for the player to arrive. MediaPlayerLink adapts
 * the file preview's player to the VideoPlayer interface that this logic works on.
 */
#include "studio_video_views/playback.h"

#include <algorithm>
#include <cmath>

#include "documents/viewers/media_player.h"

namespace studio {

namespace {

void set_rate(PlayheadState& state, VideoPlayer& player, float speed, bool edit_muted) {
    // Remembered beside the player's own rate because steer compares against it; a stale value
    // would make it set the rate again on each tick. Muting depends on the speed too, so it is
    // renewed here.
    state.play_rate = speed;
    player.set_rate(speed);
    player.set_muted(player_muted(edit_muted, speed));
}

// Keeps a playing player inside the kept parts.
void steer(PlayheadState& state, VideoPlayer& player, const std::vector<Segment>& parts, bool edit_muted, double p,
           runtime::Instant now) {
    for (const Segment& s : parts) {
        // The end is not part of the range, so at a shared border the later part applies: with
        // parts 0 to 4 and 4 to 9, position 4 takes the second one's speed.
        if (s.start <= p && p < s.end) {
            if (s.speed != state.play_rate) set_rate(state, player, s.speed, edit_muted);
            return;
        }
    }
    // In a cut, or before the first part: on to the next part.
    for (const Segment& s : parts) {
        // Takes the first match, so the parts must be in order of time. With parts 0 to 4 and 6 to
        // 9, position 4.2 jumps to 6.
        if (s.start > p - 0.001) {
            seek_player(state, &player, std::max(s.start, 0.0), now);
            set_rate(state, player, s.speed, edit_muted);
            return;
        }
    }
    // Past the last part: the result has ended.
    const Segment& last = parts.back();
    player.pause();
    // Parks 1 ms before the end, which still lies inside the last part: an end of 9 gives 8.999.
    // The other two values keep a very short part from being left at its front, or the target from
    // going below 0.
    seek_player(state, &player, std::max({last.end - 0.001, last.start, 0.0}), now);
}

}  // namespace

void seek_player(PlayheadState& state, VideoPlayer* player, double seconds, runtime::Instant now) {
    if (player) player->seek(seconds);
    // Recorded even without a player. The playhead itself is not moved here; the next tick takes
    // it to this target.
    state.seek_target = seconds;
    state.seek_at = now;
}

TickOutcome playback_tick(PlayheadState& state, VideoPlayer& player, const std::vector<Segment>& parts, bool edit_muted,
                          runtime::Instant now) {
    if (player.failure()) return {};
    const double p = std::max(player.position(), 0.0);
    bool waiting = false;
    if (state.seek_at) {
        // The time limit matters when the player lands further from the target than the tolerance:
        // without it the playhead would stay on the target for good.
        waiting = std::abs(p - state.seek_target) > seek_settled_within && now - *state.seek_at < seek_waits_at_most;
        if (!waiting) state.seek_at.reset();
    }
    // While a seek is pending the position may still be the old one inside a cut, and steering by
    // it would start the same jump again. steer also needs at least one part, as it reads the last
    // one.
    if (!waiting && !player.paused() && !player.ended() && !parts.empty())
        steer(state, player, parts, edit_muted, p, now);

    TickOutcome out;
    // Read after steer, which may just have begun a seek; the playhead then shows the target at
    // once.
    const double shown = state.seek_at ? state.seek_target : p;
    if (std::abs(shown - state.playhead) > 0.0001) {
        state.playhead = shown;
        out.redraw = true;
    }
    if (auto frame = player.take_new_frame()) {
        // The replaced picture is handed over and not destroyed here, so the list grows until its
        // user empties it.
        if (state.player_frame) state.released_pictures.push_back(std::move(*state.player_frame));
        state.player_frame = std::move(*frame);
        out.redraw = true;
    }
    // Asked after steering, so a pause at the end of the result is reported in the same tick.
    out.playing = player.is_playing();
    return out;
}

namespace {

// The file preview's player, steered by the editor.
class MediaPlayerLink final : public VideoPlayer {
public:
    MediaPlayerLink(runtime::Entity<documents::MediaPlayer> player, runtime::App& app)
        : m_player(std::move(player)), m_app(&app) {}
    std::optional<std::string> failure() const override {
        if (const auto* failed = std::get_if<documents::MediaPlayer::Failed>(&read().state())) return failed->message;
        return std::nullopt;
    }
    double position() const override { return std::max(read().position_seconds(), 0.0); }
    bool paused() const override { return !read().playing(); }
    bool ended() const override { return read().ended(); }
    void seek(double seconds) override {
        change([seconds](documents::MediaPlayer& p, documents::MediaPlayer::Cx& cx) { p.seek_seconds(seconds, cx); });
    }
    void set_rate(float rate) override {
        change([rate](documents::MediaPlayer& p, documents::MediaPlayer::Cx& cx) { p.set_rate(rate, cx); });
    }
    void set_muted(bool muted) override {
        change([muted](documents::MediaPlayer& p, documents::MediaPlayer::Cx& cx) { p.set_muted(muted, cx); });
    }
    void play() override {
        change([](documents::MediaPlayer& p, documents::MediaPlayer::Cx& cx) { p.play(cx); });
    }
    void pause() override {
        change([](documents::MediaPlayer& p, documents::MediaPlayer::Cx& cx) { p.pause(cx); });
    }
    std::optional<media::SurfaceFrame> take_new_frame() override {
        const documents::MediaPlayer& p = read();
        // The count tells a new picture from one already handed out, so a paused video does not
        // yield the same frame on each tick.
        if (p.frame_count() == m_taken || !p.frame()) return std::nullopt;
        m_taken = p.frame_count();
        // QImage shares its pixels between copies, so this is cheap and stays valid when the
        // player moves on to another picture.
        return media::frame_of_image(std::make_shared<const QImage>(*p.frame()));
    }

private:
    const documents::MediaPlayer& read() const { return m_player.read(*m_app); }
    void change(auto fn) { m_player.update(*m_app, fn); }

    runtime::Entity<documents::MediaPlayer> m_player;
    // Not owned: the app must outlive this link, which reaches the player through it on each call.
    runtime::App* m_app;
    std::uint64_t m_taken = 0;
};

}  // namespace

std::unique_ptr<VideoPlayer> open_media_player(const std::filesystem::path& path, runtime::App& app) {
    auto player = app.new_entity<documents::MediaPlayer>(
        [&](documents::MediaPlayer::Cx& cx) { return documents::MediaPlayer(cx, documents::MediaKind::Video, path); });
    return std::make_unique<MediaPlayerLink>(std::move(player), app);
}

}  // namespace studio
