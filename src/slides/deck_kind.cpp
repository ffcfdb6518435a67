/*
 * Answers a deck page's HTTP requests and keeps a bounded cache of live decks, where a watched
 * deck has a thread that rereads its folder. A request enters at serve, which gives the page
 * itself, a drawing with scripts barred, or a call for serve_call to route; nullopt leaves the
 * path unanswered. Changes go out by two ways, the deck's room for open pages and the notice
 * channel, and both sit in one shared block that watch threads hold weakly. Destroying a cache
 * entry joins its thread, so entries must die after m_cache_lock is released.
 */
#include "slides/deck_kind.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <array>
#include <condition_variable>
#include <thread>

#include "artifact_server/routes.h"
#include "artifacts/library.h"
#include "artifacts/manifest.h"
#include "base/json_stream.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "platform/beneath.h"
#include "platform/document_folder.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/root.h"
#include "slides/comments.h"
#include "slides/error.h"
#include "slides/looks.h"
#include "slides/page_text.h"

namespace slides {
namespace fs = std::filesystem;
using artifacts::HttpResponse;
using artifacts::json_error;
using artifacts::json_response;
using artifacts::KindRequest;

namespace {

constexpr std::string_view call_prefix = "/_artifact/slides/";
constexpr std::string_view not_owner = "only the deck's owner changes it";
constexpr std::string_view no_call = "a deck has no such call";
constexpr std::string_view media_refused =
    "a slide shows pictures (PNG, JPEG, GIF, WebP, SVG), videos (MP4, WebM, MOV) and sound";
constexpr std::string_view upload_size_refused = "that file is empty, or larger than 200 MB";

// The names app_files and app_file will give out. A script or stylesheet missing from this list
// gets a 404 however it is asked for, so a new page file must be added here and the array's size
// raised with it.
constexpr std::array<std::string_view, 21> served_app_files = {
    "app.css",    "slide.css",   "core.js",     "store.js",    "editor.js", "edit.js",   "kinds.js",
    "colours.js", "geometry.js", "gestures.js", "changing.js", "typing.js", "adding.js", "bar.js",
    "panel.js",   "comments.js", "present.js",  "viewer.js",   "render.js", "check.js",  "measure.js"};

// Each of these needs a branch in bytes_match_extension, which answers false for an extension it
// does not know; one added here alone would pass the name test in media and then be refused for
// its bytes.
constexpr std::array<std::string_view, 18> media_extensions = {"png", "jpg", "jpeg", "gif",   "webp", "avif",
                                                               "svg", "mp4", "webm", "mov",   "m4v",  "mp3",
                                                               "wav", "m4a", "woff", "woff2", "ttf",  "otf"};

// HEAD counts as a reading too, so a HEAD takes the same route as the GET for the same path.
bool is_get(const artifacts::HttpRequest& request) { return request.method == "GET" || request.method == "HEAD"; }

// Changes A to Z alone and ignores the locale, so the bytes of a UTF-8 letter outside ASCII pass
// through unchanged.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

HttpResponse json_answer(const base::Json& value) { return json_response(200, base::to_json_text(value)); }

// Expects a name that begins with "app/", which serve_call has tested; the fixed offsets below
// rest on that. It runs before the owner test and before a deck is loaded, so guests get these
// files as well.
HttpResponse app_files(const artifacts::HttpRequest& request, std::string_view name) {
    if (!is_get(request)) return json_error(405, "the page's files are only read");
    if (name == "app/fonts.css")
        return artifacts::typed_response(200, "text/css; charset=utf-8", "no-cache",
                                         artifacts::kit_fonts_css(std::string(call_prefix) + "app/font/"));
    if (name.starts_with("app/font/")) {
        if (auto font = artifacts::kit_font(name.substr(9))) return std::move(*font);
        return artifacts::text_response(404, "The app has no such font.");
    }
    // Drops the four characters of "app/", so "app/core.js" is looked up as "core.js".
    // "app/index.html" finds no match and gets a 404, since index.html is a template that page
    // fills in.
    const std::string_view file = name.substr(4);
    for (const std::string_view served : served_app_files)
        if (served == file)
            return artifacts::typed_response(
                200, file.ends_with(".js") ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8", "no-cache",
                app_file(file));
    return artifacts::text_response(404, "The page has no such file.");
}

// The parser's own error is dropped; callers answer 400 with a sentence that fits their call.
std::optional<base::Json> parse_body(std::string_view body) {
    auto parsed = base::parse_json(body);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// The size is tested first because compare throws when `at` lies past the end. Looking for "WEBP"
// at 8, for example, needs at least 12 bytes.
bool starts_with_bytes(std::string_view bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() && bytes.compare(at, prefix.size(), prefix) == 0;
}

// SVG is text with no fixed signature, so this skips a byte order mark and white space, then wants
// "<" first and "<svg" in any case somewhere in the first 4096 bytes. An XML declaration or a
// comment may therefore come before the element, as long as both fit in that span.
bool looks_like_svg(std::string_view bytes) {
    std::string_view head = bytes.substr(0, 4096);
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    while (!head.empty() &&
           (head.front() == ' ' || head.front() == '\t' || head.front() == '\r' || head.front() == '\n'))
        head.remove_prefix(1);
    return head.starts_with("<") && lower_ascii(head).find("<svg") != std::string::npos;
}

// Tells media whether a candidate name is free, already holds the upload, or is taken by something
// else.
enum class Present { Nothing, Same, Other };

// What stands at `path`, reached from `root` without leaving it: nothing,
// a file of exactly these bytes, or something else. A path that leads out
// of the root is an error, so the caller writes nothing there either.
base::Result<Present> present_at(const fs::path& root, const fs::path& path, std::string_view bytes) {
    auto opened = platform::with_document_root(root, [&](const platform::Root& reached) {
        // O_NONBLOCK keeps the open from hanging if a FIFO stands at the path, and O_NOCTTY keeps
        // a terminal device from becoming the process's controlling terminal.
        return platform::open_beneath(reached, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (!opened) {
        // Not found is the one failure that means the name is free; any other is handed up, so
        // that media stops instead of trying further numbers.
        if (opened.error().is(platform::PlatformErrorKind::NotFound)) return Present::Nothing;
        return base::fail(std::move(opened.error()));
    }
    struct stat info {};
    // Comparing sizes first settles most differing files without a read and gives the buffer its
    // exact length. A folder or a device counts as Other, so its name is passed over.
    if (::fstat(opened->get(), &info) != 0 || !S_ISREG(info.st_mode) || std::uint64_t(info.st_size) != bytes.size())
        return Present::Other;
    std::string held(bytes.size(), '\0');
    std::size_t have = 0;
    // A read may bring fewer bytes than asked, so it goes on from `have` until the buffer is full.
    // An end reached early means the file shrank after fstat, and it counts as Other, as a read
    // error does.
    while (have < held.size()) {
        const ssize_t got =
            platform::retry_on_eintr([&] { return ::read(opened->get(), held.data() + have, held.size() - have); });
        if (got <= 0) return Present::Other;
        have += std::size_t(got);
    }
    return held == bytes ? Present::Same : Present::Other;
}

HttpResponse write_error(const base::Error& error) {
    return json_error(error.is(platform::PlatformErrorKind::Refused) ? 403 : 500, error.with_causes());
}

}  // namespace

// index.html is allowed here though it is not in the list, because page needs the template's text.
// An unlisted name gives empty text and not an error.
std::string app_file(std::string_view name) {
    if (name == "index.html") return page_resource_text(name);
    for (const std::string_view served : served_app_files)
        if (served == name) return page_resource_text(name);
    return std::string();
}

// Compares the leading signature alone; the rest of the file is not parsed. The extension must
// already be in lower case, as media makes it.
bool bytes_match_extension(std::string_view extension, std::string_view b) {
    if (extension == "png") return starts_with_bytes(b, "\x89PNG\r\n\x1a\n");
    if (extension == "jpg" || extension == "jpeg") return starts_with_bytes(b, "\xFF\xD8\xFF");
    if (extension == "gif") return starts_with_bytes(b, "GIF87a") || starts_with_bytes(b, "GIF89a");
    // RIFF is a container that WAV uses too, so the form name at byte 8 decides between them.
    if (extension == "webp") return starts_with_bytes(b, "RIFF") && starts_with_bytes(b, "WEBP", 8);
    // The first four bytes of this format hold the box's size, which varies; "ftyp" follows at 4
    // and the major brand at 8.
    if (extension == "avif")
        return starts_with_bytes(b, "ftyp", 4) &&
               (starts_with_bytes(b, "avif", 8) || starts_with_bytes(b, "avis", 8) || starts_with_bytes(b, "mif1", 8));
    if (extension == "svg") return looks_like_svg(b);
    if (extension == "mp4" || extension == "m4v" || extension == "m4a") return starts_with_bytes(b, "ftyp", 4);
    // QuickTime files may lack an "ftyp" box, so the other atoms that can open one are accepted as
    // well.
    if (extension == "mov")
        return starts_with_bytes(b, "ftyp", 4) || starts_with_bytes(b, "moov", 4) || starts_with_bytes(b, "wide", 4) ||
               starts_with_bytes(b, "mdat", 4) || starts_with_bytes(b, "free", 4) || starts_with_bytes(b, "skip", 4);
    if (extension == "webm") return starts_with_bytes(b, "\x1A\x45\xDF\xA3");
    // An MP3 begins with an ID3 tag or straight with a frame, whose sync is eleven set bits: 0xFF,
    // then the top three of the next byte, as in 0xFB & 0xE0 = 0xE0. The casts matter because a
    // signed char holding 0xFF would compare as -1.
    if (extension == "mp3")
        return starts_with_bytes(b, "ID3") || (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF &&
                                               (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0);
    if (extension == "wav") return starts_with_bytes(b, "RIFF") && starts_with_bytes(b, "WAVE", 8);
    if (extension == "woff") return starts_with_bytes(b, "wOFF");
    if (extension == "woff2") return starts_with_bytes(b, "wOF2");
    // The length 4 is spelled out because the literal starts with a NUL: taken as a C string it
    // would be an empty prefix, which any bytes match.
    if (extension == "ttf" || extension == "otf")
        return starts_with_bytes(b, std::string_view("\x00\x01\x00\x00", 4)) || starts_with_bytes(b, "true") ||
               starts_with_bytes(b, "OTTO");
    return false;
}

// Builds the stored path from the upload's name and its bytes: "My Photo (1).PNG" gives the stem
// "my-photo--1-", then "my-photo-1", and so "media/my-photo-1-" with eight hexadecimal digits and
// ".png". The name must hold a dot; without one the whole name would be taken as the extension.
std::string media_name(std::string_view upload_name, std::string_view bytes) {
    const std::size_t dot = upload_name.rfind('.');
    const std::string extension = lower_ascii(upload_name.substr(dot + 1));
    std::string stem;
    // Goes byte by byte, so a letter outside ASCII makes one hyphen for each of its bytes; the
    // loop below folds such runs into one.
    for (const char c : upload_name.substr(0, dot)) {
        if (c >= 'A' && c <= 'Z')
            stem += char(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            stem += c;
        else
            stem += '-';
    }
    for (std::size_t at = stem.find("--"); at != std::string::npos; at = stem.find("--")) stem.erase(at, 1);
    while (stem.starts_with('-')) stem.erase(0, 1);
    while (stem.ends_with('-')) stem.pop_back();
    if (stem.size() > 40) stem.resize(40);
    // A name made wholly of other characters has nothing left by now, and the path still needs a
    // stem.
    if (stem.empty()) stem = "file";
    // Half of the 16-digit mark is enough to tell most files of one name apart, and media compares
    // the bytes where it is not. The same name and bytes give the same path, so a repeated upload
    // finds its earlier copy.
    return fmt::format("media/{}-{}.{}", stem, mark_of(bytes).substr(0, 8), extension);
}

// ---- The live decks and their folder watch ----

struct DeckKind::Shared {
    // May be empty, and may give no room for a deck, so both are tested before a broadcast.
    RoomFinder rooms;
    runtime::Sender<DeckNotice> notices;
};

namespace {

// Set by the disk watch's handler, waited on by the deck's "deck-watch" thread.
struct WatchSignal {
    // Guards the three flags below, which the disk watch's handler, the watch thread and the
    // entry's destructor all touch.
    std::mutex lock;
    std::condition_variable wake;
    bool pending = false;
    // Set once, by the entry's destructor, and not cleared again; it is what ends the thread.
    bool closed = false;
    // Serves twice: it keeps the warning to one for each watch, and live_deck reads it to learn
    // whether the limit was met while the watch was being set up.
    bool limit_logged = false;

    void raise() {
        {
            // The flag has to change under the lock: otherwise it could be set between the
            // waiter's test and its sleep, and the wake would be lost.
            std::lock_guard hold(lock);
            pending = true;
        }
        wake.notify_one();
    }
};

}  // namespace

// A cached deck together with what watches its folder. The registration, signal and thread are set
// together or left empty together, so a deck whose folder cannot be watched is still served.
struct DeckKind::Entry {
    // Shared, so a request still working on the deck can finish after the entry has been evicted
    // or forgotten.
    std::shared_ptr<LiveDeck> deck;
    // The value of m_uses when the deck was last asked for through live_deck; the smallest marks
    // the one to evict.
    std::uint64_t last_use = 0;
    // Present while the folder is watched.
    std::optional<files::DiskWatch::Registration> registration;
    std::shared_ptr<WatchSignal> signal;
    // The watch function takes no stop token, so jthread's own stop request would not end it;
    // `closed` has to be raised before the join.
    std::jthread thread;

    ~Entry() {
        // Order matters: the registration goes first, then the thread is told to close, then it is
        // joined.
        registration.reset();
        if (signal) {
            {
                std::lock_guard hold(signal->lock);
                signal->closed = true;
            }
            signal->wake.notify_all();
        }
        // This can wait for a reading or an announcement in progress, so whoever destroys an entry
        // must hold no lock that either of them could need.
        if (thread.joinable()) thread.join();
    }
};

namespace {

// Waits for an event, then for the folder to stay quiet, then reads it
// again; holds the kind and the deck only while it reads and announces.
void watch_deck_folder(
    std::shared_ptr<WatchSignal> signal, std::weak_ptr<DeckKind::Shared> shared, std::weak_ptr<LiveDeck> weak_deck,
    std::chrono::milliseconds quiet,
    std::function<void(const std::shared_ptr<DeckKind::Shared>&, const std::string&, const DeckChange&)> announce) {
    base::set_current_thread_name("deck-watch");
    for (;;) {
        {
            std::unique_lock hold(signal->lock);
            // The test runs before the first sleep too, so an event raised before this thread
            // started is not missed.
            signal->wake.wait(hold, [&] { return signal->pending || signal->closed; });
            if (signal->closed) return;
            signal->pending = false;
            // Another event within `quiet` starts the wait anew, and a timeout ends it. With a
            // quiet time of 200 ms, events at 0, 150 and 300 ms lead to one reading at about 500
            // ms; steady changes keep putting it off.
            while (signal->wake.wait_for(hold, quiet, [&] { return signal->pending || signal->closed; })) {
                if (signal->closed) return;
                signal->pending = false;
            }
        }
        // Taken afresh for each reading and let go at the end of the pass, so a sleeping thread
        // keeps neither alive. If either is gone there is nobody left to tell, and the thread
        // ends.
        auto kind = shared.lock();
        auto deck = weak_deck.lock();
        if (!kind || !deck) return;
        if (auto change = refresh_deck_files(*deck)) announce(kind, deck->deck_id(), *change);
    }
}

// Called from request threads and from watch threads. `by` tells listeners where the change came
// from: "outside", "undo" or "redo" from this code. A deck with no open room still sends its
// notice.
void announce_to(DeckKind::Shared& shared, const std::string& deck_id, const DeckChange& change, std::string_view by) {
    if (change.paths.empty()) return;
    if (shared.rooms)
        if (auto room = shared.rooms(deck_id)) {
            base::Json event = base::Json::object();
            event["version"] = change.version;
            event["files"] = change.paths;
            event["by"] = by;
            artifacts::room_broadcast(*room, "deck", event);
        }
    base::Json notice = base::Json::object();
    notice["changed"] = by;
    (void)shared.notices.try_send({deck_id, std::move(notice)});
}

}  // namespace

DeckKind::DeckKind(DeckKindOptions options)
    : m_shared(std::make_shared<Shared>(Shared{std::move(options.rooms), std::move(options.notices)})),
      m_disk(std::move(options.disk)),
      m_import(std::move(options.import_pptx)),
      m_quiet(options.quiet) {}

// The entries are swapped out under the lock and destroyed after it. Their threads may still be
// announcing at that point, which works because m_shared outlives the joins.
DeckKind::~DeckKind() {
    std::map<std::string, std::unique_ptr<Entry>> entries;
    {
        std::lock_guard hold(m_cache_lock);
        entries.swap(m_cache);
    }
}

void DeckKind::set_chrome_css(std::string css) {
    {
        std::unique_lock hold(m_chrome_lock);
        // The same text again is not broadcast, so callers may set it as often as they like.
        if (m_chrome_css == css) return;
        m_chrome_css = css;
    }
    // The ids are copied so that the room lookups and broadcasts below run without the cache's
    // lock.
    std::vector<std::string> open;
    {
        std::lock_guard hold(m_cache_lock);
        for (const auto& [id, entry] : m_cache) open.push_back(id);
    }
    if (!m_shared->rooms) return;
    base::Json event = base::Json::object();
    event["css"] = css;
    for (const std::string& id : open)
        if (auto room = m_shared->rooms(id)) artifacts::room_broadcast(*room, "chrome", event);
}

void DeckKind::forget(const std::string& id) {
    // Declared before the lock guard on purpose: locals die in reverse order, so the mutex is
    // released before this entry is destroyed and its thread joined.
    std::unique_ptr<Entry> gone;
    std::lock_guard hold(m_cache_lock);
    auto it = m_cache.find(id);
    if (it == m_cache.end()) return;
    gone = std::move(it->second);
    m_cache.erase(it);
}

// Looks without loading and without counting as a use, so it does not save a deck from eviction.
std::shared_ptr<LiveDeck> DeckKind::find_live(const std::string& deck_id) const {
    std::lock_guard hold(m_cache_lock);
    auto it = m_cache.find(deck_id);
    return it == m_cache.end() ? nullptr : it->second->deck;
}

bool DeckKind::is_watching(const std::string& deck_id) const {
    std::lock_guard hold(m_cache_lock);
    auto it = m_cache.find(deck_id);
    return it != m_cache.end() && it->second->registration.has_value();
}

// Gives the cached deck, or loads it and starts its watch. The whole of it runs under
// m_cache_lock, so two requests for one deck cannot load it twice; the price is that other lookups
// wait during a load.
std::shared_ptr<LiveDeck> DeckKind::live_deck(const std::string& deck_id, const fs::path& artifact_folder) {
    const fs::path site = artifact_folder / "site";
    // A deck let go ends its watch after the cache's lock is released: the
    // watch may be announcing, which looks rooms up elsewhere.
    std::unique_ptr<Entry> evicted;
    std::lock_guard hold(m_cache_lock);
    // A counter serves as the clock: it gives each request a distinct, rising number, so the order
    // of use has no ties.
    const std::uint64_t use = ++m_uses;
    // The folder must match as well as the id. A deck whose folder has moved is loaded again from
    // the new place, and its old entry is replaced further down.
    if (auto it = m_cache.find(deck_id); it != m_cache.end() && it->second->deck->site() == site) {
        it->second->last_use = use;
        return it->second->deck;
    }
    // Replacing an entry of the same id does not make the cache grow, so an eviction is needed
    // just for an id that is new to a full cache.
    if (!m_cache.contains(deck_id) && m_cache.size() >= live_deck_limit) {
        auto oldest = std::ranges::min_element(m_cache, {}, [](const auto& entry) { return entry.second->last_use; });
        evicted = std::move(oldest->second);
        m_cache.erase(oldest);
    }
    auto entry = std::make_unique<Entry>();
    entry->deck = LiveDeck::load(deck_id, site);
    entry->last_use = use;
    if (m_disk) {
        auto signal = std::make_shared<WatchSignal>();
        // The handler holds the signal weakly, so an event that arrives after the entry is gone
        // finds nothing to raise and returns.
        std::weak_ptr<WatchSignal> weak_signal = signal;
        auto registration = m_disk->watch(site, files::WatchDepth::Tree, [weak_signal](const files::DiskEvent& event) {
            auto signal = weak_signal.lock();
            if (!signal) return;
            if (event.kind == files::DiskEvent::Kind::WatchLimit) {
                std::lock_guard hold(signal->lock);
                if (!std::exchange(signal->limit_logged, true))
                    QM_LOG_TO(log_target, base::log::Level::Warn,
                              "a deck's folder cannot be watched: the system's limit on watched folders is reached");
                return;
            }
            signal->raise();
        });
        // The limit may be reported to the handler before watch returns, even though a
        // registration comes back. In that case no thread is started, the registration is dropped,
        // and is_watching says false.
        bool limited = false;
        if (registration) {
            std::lock_guard signal_hold(signal->lock);
            limited = signal->limit_logged;
        }
        if (!registration) {
            QM_LOG_TO(log_target, base::log::Level::Warn, "a deck's folder cannot be watched: {}",
                      registration.error().with_causes());
        } else if (!limited) {
            entry->registration = std::move(*registration);
            entry->signal = signal;
            std::weak_ptr<Shared> weak_shared = m_shared;
            // The thread gets the shared block and the deck as weak pointers; strong ones would
            // keep an evicted deck alive for as long as its thread slept.
            entry->thread =
                std::jthread(watch_deck_folder, signal, weak_shared, std::weak_ptr<LiveDeck>(entry->deck), m_quiet,
                             [](const std::shared_ptr<Shared>& shared, const std::string& id,
                                const DeckChange& change) { announce_to(*shared, id, change, "outside"); });
        }
    }
    std::shared_ptr<LiveDeck> deck = entry->deck;
    // For a new id the map makes an empty pointer first, so `entry` comes back null; for a
    // replaced one it comes back holding the old entry. `deck` was copied out beforehand because
    // `entry` no longer holds it after this.
    std::swap(m_cache[deck_id], entry);
    // The entry this one replaced, gone with the lock like an evicted one.
    if (entry) evicted = std::move(entry);
    return deck;
}

void DeckKind::announce_deck_change(const std::string& deck_id, const DeckChange& change, std::string_view by) {
    announce_to(*m_shared, deck_id, change, by);
}

void DeckKind::send_notice(const std::string& deck_id, base::Json value) {
    (void)m_shared->notices.try_send({deck_id, std::move(value)});
}

// True means that the deck has a room and the command was broadcast to it, not that a page has
// carried it out.
bool DeckKind::send_command(const std::string& deck_id, const base::Json& command) {
    if (!m_shared->rooms) return false;
    const std::shared_ptr<artifacts::Room> room = m_shared->rooms(deck_id);
    if (!room) return false;
    artifacts::room_broadcast(*room, "command", command);
    return true;
}

// ---- Serving ----

std::optional<HttpResponse> DeckKind::serve(const KindRequest& request) {
    const std::string& path = request.request.path;
    // The path must be longer than the prefix, so the bare prefix is not taken for a call with an
    // empty name. Methods are not looked at here; serve_call tests them.
    if (path.size() > call_prefix.size() && path.starts_with(call_prefix))
        return serve_call(request, std::string_view(path).substr(call_prefix.size()));
    if (is_get(request.request) && (path == "/" || path == "/index.html")) return page(request);
    // An uploaded drawing is served on the deck's own origin: it runs no script there.
    if (is_get(request.request) && path.starts_with("/media/") && lower_ascii(path).ends_with(".svg")) {
        // The leading slash goes, as in "/media/a.svg" to "media/a.svg", because
        // safe_relative_path refuses roots.
        const std::string relative = path.substr(1);
        if (!safe_relative_path(relative)) return std::nullopt;
        const fs::path site = request.folder / "site";
        return artifacts::serve_file(site, site / relative, request.request, !request.owner)
            .with_header("Content-Security-Policy", "script-src 'none'");
    }
    return std::nullopt;
}

HttpResponse DeckKind::page(const KindRequest& request) {
    std::string chrome;
    {
        // The text is copied under a shared lock, so pages can be built side by side and
        // set_chrome_css waits just for the copying.
        std::shared_lock hold(m_chrome_lock);
        chrome = m_chrome_css;
    }
    // A manifest that cannot be read leaves the title empty; the page is still served.
    const auto artifact = artifacts::read_artifact(request.folder);
    const std::string title = artifact ? artifact->manifest.title : std::string();
    const artifacts::HttpRequest& asked = request.request;
    const bool audience = artifacts::has_query_param(asked, "audience");
    const bool embedded = artifacts::has_query_param(asked, "app");
    // Preview and render are granted to the owner alone; a guest who puts them in the query gets
    // the plain viewer.
    const bool preview = request.owner && artifacts::has_query_param(asked, "preview");
    const bool render = request.owner && artifacts::has_query_param(asked, "render");
    // Written for the page's <script> element: no title can end it.
    std::string config;
    base::write_json_object(config, base::JsonFor::Script, [&](base::JsonObjectWriter& o) {
        o.string("id", request.artifact_id);
        o.boolean("owner", request.owner);
        o.string("app", "Quillmarch");
        o.string("title", title);
        o.boolean("embedded", embedded);
        o.boolean("preview", preview);
    });
    // The order of the tests sets the precedence: a guest gets viewer.js whatever the query says,
    // and for the owner render wins over audience and preview. An owner asking with both "render"
    // and "audience" gets render.js.
    std::string_view script = "editor.js";
    if (!request.owner)
        script = "viewer.js";
    else if (render)
        script = "render.js";
    else if (audience || preview)
        script = "viewer.js";
    // The title is escaped for HTML here, while the config was already written in a form fit for a
    // script element; the chrome text goes in as it stands, so set_chrome_css must be given
    // finished CSS.
    std::string body = artifacts::fill_template(app_file("index.html"),
                                                {{"__TITLE__", html_escape(title)},
                                                 {"__CHROME__", chrome},
                                                 {"__CONFIG__", std::move(config)},
                                                 {"__CLIENT__", request.owner ? std::string() : std::string("?guest")},
                                                 {"__SCRIPT__", std::string(script)}});
    // The page differs with who asks, with the query and with the current chrome text, so no cache
    // may keep it.
    return artifacts::typed_response(200, "text/html; charset=utf-8", "no-store", std::move(body));
}

HttpResponse DeckKind::serve_call(const KindRequest& request, std::string_view name) {
    const artifacts::HttpRequest& asked = request.request;
    if (name.starts_with("app/")) return app_files(asked, name);
    // Loads the deck if it is not cached and marks it as used, even for a call that is then
    // refused.
    const std::shared_ptr<LiveDeck> deck = live_deck(request.artifact_id, request.folder);
    const bool get = is_get(asked);
    const bool post = asked.method == "POST";
    if (name == "kit" && get) return json_answer(kit_json());
    if (name == "deck" && get) return json_answer(deck_json(*deck, request.owner));
    // The calls above are open to guests, and what follows is for the owner. A new call's place
    // relative to this line decides who may make it.
    if (!request.owner) return json_error(403, not_owner);
    // The shortest call left is "undo" with 4 letters and the longest "comments" with 8; a call
    // with a name outside that range needs these bounds changed.
    if (name.size() < 4 || name.size() > 8) return json_error(404, no_call);
    if ((name == "undo" || name == "redo") && post) {
        StepResult result = deck->step(name == "undo");
        // A step can bring both a change and an error, so what did change is announced before the
        // error is answered.
        if (result.change) announce_deck_change(request.artifact_id, *result.change, name);
        if (result.error) return json_error(500, result.error->with_causes());
        return json_answer(deck_json(*deck, true));
    }
    if (name == "tell" && post) return tell(request, *deck);
    if (name == "media" && post) return media(request);
    if (name == "change" && post) return page_change(request, *deck);
    if (name == "import" && post) return import_upload(request, *deck);
    if (name == "comments" && get) return json_answer(comments_json(read_comments(request.folder)));
    if (name == "comments" && post) return page_comment(request);
    return json_error(404, no_call);
}

// Applies the page's edits as one step, with the marks of the files the page started from, and
// answers with the new marks and version. A body that is JSON but not an object leaves the lists
// empty and still goes through apply.
HttpResponse DeckKind::page_change(const KindRequest& request, LiveDeck& deck) {
    const std::optional<base::Json> body = parse_body(request.request.body);
    if (!body) return json_error(400, "a change is JSON");
    std::vector<PageWrite> changes;
    std::vector<BaseMark> base;
    std::string label;
    if (body->is_object()) {
        if (const base::Json* list = base::json_array(*body, "changes"))
            for (const base::Json& change : *list) {
                // Entries that are not objects, or have no path, are passed over, and the rest of
                // the list still applies.
                if (!change.is_object()) continue;
                auto path = base::json_string(change, "path");
                if (!path) continue;
                // A change without a text is passed on with an empty optional, which is different
                // from an empty text.
                changes.emplace_back(std::move(*path), base::json_string(change, "text"));
            }
        if (const base::Json* marks = base::json_object(*body, "base"))
            for (const auto& [path, mark] : marks->items())
                if (mark.is_string()) base.emplace_back(path, mark.get<std::string>());
        label = base::json_string(*body, "label").value_or("");
    }
    auto applied = deck.apply(changes, base, label);
    if (!applied) {
        if (applied.error().kind == EditError::Kind::Stale) {
            // The page's marks no longer fit the deck, so it gets a 409 naming the stale files,
            // apart from the plain error answers below.
            base::Json stale = base::Json::object();
            stale["stale"] = applied.error().stale;
            return json_response(409, base::to_json_text(stale));
        }
        // A change wrong in itself stays the page's to mend (4xx, not sent
        // again on its own); a folder that could not take it (no space, an
        // I/O error, a read-only disk, a link planted on the way) is the
        // server's failure, which the page tries again until it is mended.
        const base::Error& error = applied.error().error;
        return json_error(error.is(SlidesError::NotAPageFile) ? 400 : 500, error.with_causes());
    }
    if (!applied->paths.empty()) {
        base::Json event = base::Json::object();
        event["version"] = applied->version;
        event["files"] = applied->paths;
        event["by"] = "page";
        artifacts::room_broadcast(request.room, "deck", event, request.page.has_value(), request.page.value_or(0));
        base::Json notice = base::Json::object();
        notice["changed"] = "page";
        send_notice(request.artifact_id, std::move(notice));
    }
    base::Json marks = base::Json::object();
    // Marks are taken from the deck after the change, so they fit the bytes it holds and not
    // necessarily those sent. A path listed twice is looked up once, and a file that is gone gets
    // null.
    for (const std::string& path : applied->paths) {
        if (marks.contains(path)) continue;
        const Content content = deck.file(path);
        marks[path] = content ? base::Json(mark_of(content)) : base::Json(nullptr);
    }
    const DeckSnapshot snap = deck.snapshot();
    base::Json answer = base::Json::object();
    answer["version"] = applied->version;
    answer["marks"] = std::move(marks);
    answer["canUndo"] = snap.can_undo;
    answer["canRedo"] = snap.can_redo;
    return json_answer(answer);
}

// Sorts what the page tells by its members: "rendered" comes before "selection", and "selection"
// before "report". Anything else, even JSON that is no object, goes on as a notice unchanged.
HttpResponse DeckKind::tell(const KindRequest& request, LiveDeck& deck) {
    std::optional<base::Json> told = parse_body(request.request.body);
    if (!told) return json_error(400, "what is told is JSON");
    const bool object = told->is_object();
    if (!object || !told->contains("rendered")) {
        if (object && told->contains("selection")) {
            const base::Json& selection = (*told)["selection"];
            // A null selection clears the one held; any other value replaces it.
            deck.set_selection(selection.is_null() ? std::nullopt : std::optional<base::Json>(selection));
        } else if (object && told->contains("report")) {
            deck.set_report((*told)["report"]);
            base::Json notice = base::Json::object();
            // The report itself stays with the deck, and the notice carries just the deck's
            // version.
            notice["reported"] = deck.version();
            send_notice(request.artifact_id, std::move(notice));
        } else {
            send_notice(request.artifact_id, std::move(*told));
        }
    } else {
        // The report is stored before the notice goes out, so whoever acts on "rendered" finds the
        // report that belongs to it. It must also come before `told` is moved away.
        if (told->contains("report")) deck.set_report((*told)["report"]);
        send_notice(request.artifact_id, std::move(*told));
    }
    return artifacts::no_content();
}

HttpResponse DeckKind::media(const KindRequest& request) {
    const std::string name = artifacts::query_param(request.request, "name").value_or("");
    const std::size_t dot = name.rfind('.');
    // Refuses a name without a dot and one that ends in it, so media_name below can rely on an
    // extension.
    if (dot == std::string::npos || dot + 1 == name.size()) return json_error(415, media_refused);
    const std::string extension = lower_ascii(std::string_view(name).substr(dot + 1));
    if (std::ranges::find(media_extensions, std::string_view(extension)) == media_extensions.end())
        return json_error(415, media_refused);
    const std::string& bytes = request.request.body;
    if (bytes.empty() || bytes.size() > upload_limit) return json_error(413, upload_size_refused);
    if (!bytes_match_extension(extension, bytes))
        return json_error(415, fmt::format("that file is not the {} file its name says", extension));
    const fs::path site = request.folder / "site";
    const fs::path root = deck_root(site);
    const std::string first = media_name(name, bytes);
    std::string chosen;
    // Names carry only part of the hash: another file of the same name is
    // kept beside it under the next free number rather than shown in its place.
    for (int n = 1; chosen.empty(); ++n) {
        // The number goes between the hash and the extension: the arithmetic cuts ".png" (3 + 1
        // characters) from "media/a-1234abcd.png" and the second try is "media/a-1234abcd-2.png".
        const std::string candidate =
            n == 1 ? first
                   : fmt::format("{}-{}.{}", first.substr(0, first.size() - extension.size() - 1), n, extension);
        const fs::path path = site / candidate;
        auto present = present_at(root, path, bytes);
        if (!present) return write_error(present.error());
        if (*present == Present::Nothing) {
            if (auto written = platform::with_document_root(
                    root,
                    [&](const platform::Root& opened) { return artifacts::write_file_beneath(opened, path, bytes); });
                !written)
                return write_error(written.error());
            // Both this and the Same case set `chosen`, which ends the loop. With Same nothing is
            // written, as the bytes are already there.
            chosen = candidate;
        } else if (*present == Present::Same) {
            chosen = candidate;
        }
    }
    base::Json answer = base::Json::object();
    answer["path"] = chosen;
    return json_answer(answer);
}

HttpResponse DeckKind::import_upload(const KindRequest& request, LiveDeck& deck) {
    // A lambda, so that every failure on the way, from a wrong extension to a failed import,
    // leaves by one path and is answered with 422.
    auto imported = [&]() -> base::Result<std::string> {
        const std::string name = artifacts::query_param(request.request, "name").value_or("");
        const std::size_t dot = name.rfind('.');
        const std::string extension =
            dot == std::string::npos ? std::string() : lower_ascii(std::string_view(name).substr(dot + 1));
        if (extension != "pptx" && extension != "potx")
            return base::fail(SlidesError::Upload, "slides are made from a PowerPoint file (.pptx)");
        const std::string& bytes = request.request.body;
        if (bytes.empty() || bytes.size() > upload_limit)
            return base::fail(SlidesError::Upload, std::string(upload_size_refused));
        // Character by character, so a letter outside the first plane stays one.
        QList<char32_t> cleaned;
        // `dot` is a real position here, since a name without one failed the extension test.
        // Letters of any script are kept, unlike in media_name, and hyphens are not merged: "Q3:
        // Résumé.pptx" is kept as "Q3--Résumé.pptx".
        for (const char32_t c : QString::fromUtf8(name.data(), qsizetype(dot)).toUcs4())
            cleaned.push_back(QChar::isLetterOrNumber(c) ? c : U'-');
        while (!cleaned.isEmpty() && cleaned.front() == U'-') cleaned.removeFirst();
        while (!cleaned.isEmpty() && cleaned.back() == U'-') cleaned.removeLast();
        // Counts whole characters, not bytes, so the cut cannot split one.
        if (cleaned.size() > 60) cleaned.resize(60);
        std::string stem = QString::fromUcs4(cleaned.constData(), cleaned.size()).toStdString();
        if (stem.empty()) stem = "deck";
        // No hash or number goes into this name, so a second upload of the same name is written to
        // the same path.
        const fs::path kept = request.folder / "references" / (stem + "." + extension);
        if (auto written = platform::with_document_root(
                request.folder,
                [&](const platform::Root& opened) { return artifacts::write_file_beneath(opened, kept, bytes); });
            !written)
            return base::fail(std::move(written.error()).context("the file could not be kept"));
        if (!m_import)
            return base::fail(SlidesError::Upload, "this program does not make slides from PowerPoint files");
        const Content deck_text = deck.file("deck.json");
        // Stays true unless deck.json can be parsed and lists at least one slide, so a missing or
        // broken deck.json counts as an empty deck for the import.
        bool empty = true;
        if (deck_text)
            if (auto parsed = base::parse_json(*deck_text))
                if (const base::Json* slides = base::json_array(*parsed, "slides")) empty = slides->empty();
        return m_import(kept, deck, empty);
    }();
    if (!imported) return json_error(422, imported.error().with_causes());
    // Takes in what the import left on disk at once, without waiting for the folder watch, which
    // may not exist for this deck.
    if (auto change = refresh_deck_files(deck)) announce_deck_change(request.artifact_id, *change, "outside");
    base::Json answer = base::Json::object();
    answer["text"] = *imported;
    return json_answer(answer);
}

base::Result<CommentOutcome> DeckKind::change_comments(const std::string& deck_id, const fs::path& artifact_folder,
                                                       const base::Json& operation, const std::string& author) {
    // Held through the broadcast as well, so comment changes from here and from page_comment are
    // applied one at a time and announced in the same order.
    std::lock_guard hold(m_comment_lock);
    auto outcome = apply_comment_op(artifact_folder, operation, author);
    if (outcome && m_shared->rooms)
        if (auto room = m_shared->rooms(deck_id)) artifacts::room_broadcast(*room, "comments", base::Json::object());
    return outcome;
}

HttpResponse DeckKind::page_comment(const KindRequest& request) {
    const std::optional<base::Json> body = parse_body(request.request.body);
    if (!body) return json_error(400, "a comment is JSON");
    std::lock_guard hold(m_comment_lock);
    // Comments from the page are signed "You", whatever the request says; change_comments takes
    // its author from the caller.
    auto outcome = apply_comment_op(request.folder, *body, "You");
    if (!outcome) return json_error(400, outcome.error().with_causes());
    artifacts::room_broadcast(request.room, "comments", base::Json::object(), request.page.has_value(),
                              request.page.value_or(0));
    const std::string op = body->is_object() ? base::json_string(*body, "op").value_or("") : std::string();
    const base::Json* agent = body->is_object() ? base::json_member(*body, "agent") : nullptr;
    // Of the page's operations, an add or a reply marked with a true "agent" sends a notice. The
    // type is tested before the value is read, so a text or a number there counts as not set.
    if ((op == "add" || op == "reply") && agent && agent->is_boolean() && agent->get<bool>() && outcome->comment) {
        base::Json notice = base::Json::object();
        notice["comment"] = comment_json(*outcome->comment);
        send_notice(request.artifact_id, std::move(notice));
    }
    return json_answer(comments_json(outcome->comments));
}

}  // namespace slides
