// Qt's media engine behind the program's media module interface
// (documents/viewers/media_module.h); this library alone links it.

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <memory>

#include "documents/viewers/media_module.h"

namespace {

namespace media = documents::media_module;

// Statuses without a case of their own, such as no media, loading and stalled, all come out as
// Other, so a status Qt adds later would too.
media::Status status_of(QMediaPlayer::MediaStatus status) {
    switch (status) {
        case QMediaPlayer::LoadedMedia:
            return media::Status::Loaded;
        case QMediaPlayer::BufferingMedia:
            return media::Status::Buffering;
        case QMediaPlayer::BufferedMedia:
            return media::Status::Buffered;
        case QMediaPlayer::EndOfMedia:
            return media::Status::Ended;
        case QMediaPlayer::InvalidMedia:
            return media::Status::Invalid;
        default:
            return media::Status::Other;
    }
}

// A null picture is none; a mirrored one is turned back here.
bool picture_of(const QVideoFrame& frame, QImage& image, int& turn) {
    // The image is overwritten even when the result is false, while the turn is written only on
    // success, so callers may read both only after true.
    image = frame.toImage();
    if (image.isNull()) return false;
    if (frame.mirrored()) image = image.mirrored(true, false);
    // The enum's values are the degrees themselves, so a quarter turn arrives as 90. The pixels
    // are not turned here; the angle goes along with the picture.
    turn = int(frame.rotationAngle());
    return true;
}

// Wraps one QMediaPlayer and passes its signals on as the callbacks in the events. The handlers
// capture this object by its address and use the inner player as their context, so they end with
// that player.
class EnginePlayer final : public media::Player {
public:
    EnginePlayer(bool with_picture, bool muted, media::PlayerEvents events) : m_events(std::move(events)) {
        // The device is looked for only here. With none, the output stays null, has_sound_output
        // tells so, and the player is still usable without sound.
        if (!QMediaDevices::defaultAudioOutput().isNull()) {
            m_output = std::make_unique<QAudioOutput>();
            m_output->setMuted(muted);
            m_player.setAudioOutput(m_output.get());
        }
        if (with_picture) {
            m_sink = std::make_unique<QVideoSink>();
            m_player.setVideoSink(m_sink.get());
            // Only the frame callback is tested before it is called. The other callbacks are
            // called unchecked, so the creator has to fill them in.
            QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, &m_player, [this](const QVideoFrame& frame) {
                QImage image;
                int turn = 0;
                if (picture_of(frame, image, turn) && m_events.frame) m_events.frame(std::move(image), turn);
            });
        }
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, &m_player,
                         [this](qint64 ms) { m_events.duration(ms); });
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, &m_player,
                         [this](qint64 ms) { m_events.position(ms); });
        // The new state is not handed over; the receiver asks for it through playing().
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player,
                         [this](QMediaPlayer::PlaybackState) { m_events.playback(); });
        // Length and the presence of a video travel with the status, so the receiver judges a
        // loaded file from one call.
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                         [this](QMediaPlayer::MediaStatus status) {
                             m_events.status(status_of(status), m_player.duration(), m_player.hasVideo());
                         });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [this](QMediaPlayer::Error, const QString& text) { m_events.error(text); });
    }
    // The player stops and goes before the output and the sink it writes to,
    // and says nothing more as it goes.
    ~EnginePlayer() override {
        // Cut before the stop, because stopping changes the playback state and would otherwise
        // call back into an owner that is letting this object go.
        QObject::disconnect(&m_player, nullptr, nullptr, nullptr);
        // The sink is the sender of this connection, so the line above, which drops only what the
        // player itself sends, does not cover it.
        if (m_sink) QObject::disconnect(m_sink.get(), nullptr, &m_player, nullptr);
        m_player.stop();
    }

    bool has_sound_output() const override { return m_output != nullptr; }
    void set_source(const QUrl& source) override { m_player.setSource(source); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    bool playing() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    // Read from the media status and not the playback state, so a pause or a stop partway is not
    // taken for the end.
    bool ended() const override { return m_player.mediaStatus() == QMediaPlayer::EndOfMedia; }
    std::int64_t position_ms() const override { return m_player.position(); }
    void set_position_ms(std::int64_t ms) override { m_player.setPosition(ms); }
    void set_rate(float rate) override { m_player.setPlaybackRate(rate); }
    // Without an output there is nothing to mute, and the request is dropped.
    void set_muted(bool muted) override {
        if (m_output) m_output->setMuted(muted);
    }

private:
    media::PlayerEvents m_events;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QVideoSink> m_sink;
    // Declared last so that it is destroyed first, while the output and the sink it points to
    // still exist. Keep it below them.
    QMediaPlayer m_player;
};

// Plays a file just long enough to get one picture, then reports it or reports that there is none.
// The inner player lives on the heap because it deletes itself from its own handlers, and the sink
// goes with it as its child.
class EngineStill final : public media::Still {
public:
    EngineStill(const QUrl& source, media::StillEvents events) {
        auto* still = new QMediaPlayer();
        auto* sink = new QVideoSink(still);
        still->setVideoSink(sink);
        QObject::connect(sink, &QVideoSink::videoFrameChanged, still,
                         [still, picture = std::move(events.picture)](const QVideoFrame& frame) {
                             QImage image;
                             int turn = 0;
                             if (!picture_of(frame, image, turn)) return;
                             picture(std::move(image), turn);
                             // Its work is done: it goes once its own call has returned.
                             QObject::disconnect(still->videoSink(), nullptr, still, nullptr);
                             // The sink is cut off first, so a frame sent during the stop cannot
                             // deliver a second picture.
                             still->stop();
                             still->deleteLater();
                         });
        // A file without a picture, or one the engine cannot open, leaves
        // the still nothing to do.
        QObject::connect(still, &QMediaPlayer::mediaStatusChanged, still,
                         [still, none = std::move(events.none)](QMediaPlayer::MediaStatus status) {
                             // Three cases end the wait: a file that cannot be opened, one that
                             // ran to its end first, and one that loaded with sound but no video.
                             if (status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::EndOfMedia ||
                                 (status == QMediaPlayer::LoadedMedia && !still->hasVideo())) {
                                 still->stop();
                                 still->deleteLater();
                                 none();
                             }
                         });
        still->setSource(source);
        still->play();
        // Still a valid pointer even if a handler has already asked for deletion, since
        // deleteLater waits for the event loop.
        m_still = still;
    }
    // Not from one of its own calls: a still still at work goes at once (a
    // deletion it had asked for goes with it).
    ~EngineStill() override { delete m_still.data(); }

private:
    // Becomes null when the player has deleted itself, which makes the destructor's delete
    // harmless.
    QPointer<QMediaPlayer> m_still;
};

// A fiftieth of a second makes one peak: an hour of sound keeps 180,000
// floats.
qsizetype slice_frames(const QAudioFormat& format) { return std::max(64, format.sampleRate() / 50); }

// Takes samples, not frames, and brings them to about 0 to 1 by offset and scale: an 8-bit 0 gives
// |0 - 128| / 128 = 1, and a 16-bit -16384 gives 0.5. Float samples beyond full scale give more
// than 1.
template <class T>
float peak_of(const T* data, qsizetype count, float scale, float offset) {
    float peak = 0;
    for (qsizetype i = 0; i < count; ++i)
        peak = std::max(peak, std::abs((static_cast<float>(data[i]) - offset) / scale));
    return peak;
}

// Turns frames into interleaved samples, so all channels share one peak. In stereo, 882 frames
// from frame 882 are 1764 samples from sample 1764.
float peak_of(const QAudioBuffer& buffer, qsizetype from, qsizetype count) {
    const QAudioFormat format = buffer.format();
    const int channels = std::max(1, format.channelCount());
    const qsizetype at = from * channels;
    const qsizetype n = count * channels;
    switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            return peak_of(buffer.constData<quint8>() + at, n, 128.0f, 128.0f);
        case QAudioFormat::Int16:
            return peak_of(buffer.constData<qint16>() + at, n, 32768.0f, 0.0f);
        case QAudioFormat::Int32:
            return peak_of(buffer.constData<qint32>() + at, n, 2147483648.0f, 0.0f);
        case QAudioFormat::Float:
            return peak_of(buffer.constData<float>() + at, n, 1.0f, 0.0f);
        // An unknown sample format counts as silence, so the slice still gets its peak and the
        // later ones keep their place.
        default:
            return 0;
    }
}

class EngineDecoder final : public media::Decoder {
public:
    EngineDecoder(const QUrl& source, media::DecoderEvents events) : m_events(std::move(events)) {
        // Each buffer is read at once into peaks and let go, so no sound is
        // kept in memory.
        QObject::connect(&m_decoder, &QAudioDecoder::bufferReady, &m_decoder, [this] {
            const QAudioBuffer buffer = m_decoder.read();
            if (!buffer.isValid()) return;
            const qsizetype slice = slice_frames(buffer.format());
            std::vector<float> peaks;
            // Slices start afresh in each buffer and the last may be short: at 44,100 Hz a slice
            // is 882 frames, so a buffer of 1024 gives two peaks, from 882 and 142 frames.
            for (qsizetype at = 0; at < buffer.frameCount(); at += slice)
                peaks.push_back(peak_of(buffer, at, std::min(slice, buffer.frameCount() - at)));
            m_events.peaks(peaks, buffer.format().channelCount(), buffer.format().sampleRate());
        });
        // The overload has to be picked because error is also the name of the getter.
        QObject::connect(&m_decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), &m_decoder,
                         [this](QAudioDecoder::Error) { m_events.error(m_decoder.errorString()); });
        QObject::connect(&m_decoder, &QAudioDecoder::finished, &m_decoder, [this] { m_events.finished(); });
        m_decoder.setSource(source);
        // Started only after the handlers are connected, so no buffer or error goes unheard.
        m_decoder.start();
    }
    ~EngineDecoder() override {
        // Disconnected before the stop, so nothing reaches the callbacks during destruction;
        // stop() on its own leaves them connected.
        QObject::disconnect(&m_decoder, nullptr, nullptr, nullptr);
        m_decoder.stop();
    }
    void stop() override { m_decoder.stop(); }

private:
    media::DecoderEvents m_events;
    QAudioDecoder m_decoder;
};

// The table through which the program creates these objects. Nothing here keeps what is made, so
// whoever receives a pointer has to delete it.
const media::Engine engine{
    .make_player = [](bool with_picture, bool muted, media::PlayerEvents events) -> media::Player* {
        return new EnginePlayer(with_picture, muted, std::move(events));
    },
    .make_still = [](const QUrl& source, media::StillEvents events) -> media::Still* {
        return new EngineStill(source, std::move(events));
    },
    .make_decoder = [](const QUrl& source, media::DecoderEvents events) -> media::Decoder* {
        return new EngineDecoder(source, std::move(events));
    },
};

}  // namespace

// C linkage keeps the name unmangled and the visibility exports it even from a build that hides
// symbols, so it can be looked up by name. The table is static: it must not be freed and lasts as
// long as the library is loaded.
extern "C" __attribute__((visibility("default"))) const media::Engine* quillmarch_media_engine() { return &engine; }
