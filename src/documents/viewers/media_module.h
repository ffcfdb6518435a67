#pragma once

// Between the program and its media module (quillmarch-media.so): Qt's
// media engine, with the sound server's client and the codecs it brings, is
// opened with the first sound or video played, not at every start. Only
// Qt's value types and callbacks cross, as the module links Qt alone. Every
// call and every callback is on the thread that made the object, during the
// engine's own calls.

#include <cstdint>
#include <functional>
#include <vector>

#include <QImage>
#include <QString>
#include <QUrl>

namespace documents::media_module {

enum class Status : std::uint8_t { Other, Loaded, Buffering, Buffered, Ended, Invalid };

struct PlayerEvents {
    std::function<void(std::int64_t ms)> duration;
    std::function<void(std::int64_t ms)> position;
    std::function<void()> playback;
    // The status, with the length and whether a picture was found as they
    // stand when it changes.
    std::function<void(Status, std::int64_t length_ms, bool picture)> status;
    std::function<void(const QString& text)> error;
    // Each picture of a player made with one, mirrored back already, with
    // the turn (degrees clockwise) the engine says it is to be shown at.
    std::function<void(QImage picture, int turn)> frame;
};

class Player {
public:
    virtual ~Player() = default;
    // The machine had a sound output to give it.
    virtual bool has_sound_output() const = 0;
    virtual void set_source(const QUrl& source) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool playing() const = 0;
    virtual bool ended() const = 0;
    virtual std::int64_t position_ms() const = 0;
    virtual void set_position_ms(std::int64_t ms) = 0;
    virtual void set_rate(float rate) = 0;
    virtual void set_muted(bool muted) = 0;
};

// A silent player of its own that decodes only a video's first picture and
// ends itself once it has given one (`picture`) or found that there is none
// (`none`). Going before then ends it at once.
struct StillEvents {
    std::function<void(QImage picture, int turn)> picture;
    std::function<void()> none;
};
class Still {
public:
    virtual ~Still() = default;
};

// The sound decoded once more: the loudest sample of every fiftieth of a
// second, each buffer's as it comes.
struct DecoderEvents {
    std::function<void(const std::vector<float>& peaks, int channels, int rate)> peaks;
    std::function<void(const QString& text)> error;
    std::function<void()> finished;
};
class Decoder {
public:
    virtual ~Decoder() = default;
    virtual void stop() = 0;
};

struct Engine {
    Player* (*make_player)(bool with_picture, bool muted, PlayerEvents events);
    Still* (*make_still)(const QUrl& source, StillEvents events);
    Decoder* (*make_decoder)(const QUrl& source, DecoderEvents events);
};

using Entry = const Engine* (*)();

inline constexpr const char* entry_name = "quillmarch_media_engine";
inline constexpr const char* file_name = "quillmarch-media.so";

}  // namespace documents::media_module
