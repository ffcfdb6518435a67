/*
 * Serves whiteboard artifacts over HTTP and keeps the page, the board file on disk and the rest of
 * the program in step. Requests enter through `serve`; apart from the app files, a call under the
 * prefix first makes sure that the board's folder is watched, then reads, saves or passes
 * something on. A board's version is its mark, computed from its text: a save names the mark it
 * started from and is refused when the disk has another. A writer puts its new mark into the
 * shared `MarkCell` before it touches the file, so the watching thread stays quiet about it and
 * tells the room only of foreign writes. Text that could not be saved, or that a page handed over
 * unsaved, stays in memory under `m_save_lock` for `unsaved_changes` to list.
 */
#include "boards/board_kind.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <expected>
#include <thread>

#include "artifact_server/routes.h"
#include "artifacts/library.h"
#include "artifacts/manifest.h"
#include "base/json_stream.h"
#include "base/log.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "boards/document.h"
#include "boards/error.h"
#include "platform/beneath.h"
#include "platform/document_folder.h"
#include "platform/fd_io.h"
#include "platform/make_folders.h"
#include "platform/root.h"
#include "runtime/own_resources.h"

namespace boards {
namespace fs = std::filesystem;
using artifacts::HttpResponse;
using artifacts::json_error;
using artifacts::json_response;
using artifacts::KindRequest;

namespace {

constexpr std::string_view call_prefix = "/_artifact/whiteboard/";
constexpr std::string_view not_owner = "only the board's owner changes it";
constexpr std::string_view no_call = "a board has no such call";
constexpr std::string_view no_picture = "The board has no such picture.";
constexpr std::string_view closed_without_saving =
    "The board's window was closed without saving, so this change was not kept. Open the board again to go on.";
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

// `index.html` is left out on purpose of the lookup in `app_files`: it is a template with
// placeholders, which `page` fills in before it is served.
constexpr std::array<std::string_view, 8> served_app_files = {"main.js",  "model.js", "draw.js",   "shapes.js",
                                                              "tools.js", "bars.js",  "extras.js", "board.css"};
constexpr std::array<std::string_view, 7> picture_extensions = {"png", "jpg", "jpeg", "gif", "webp", "svg", "avif"};
// Keys a page may pass on through `tell`. `changed` and `picture`, which this code sends itself,
// are not among them, so a page cannot send those messages in its own words.
constexpr std::array<std::string_view, 10> told_keys = {"at",    "ask",    "open",   "focus",   "share",
                                                        "error", "opened", "settle", "settled", "unsaved"};

bool is_get(const artifacts::HttpRequest& request) { return request.method == "GET" || request.method == "HEAD"; }

std::string replaced(std::string_view text, char from, std::string_view to) {
    std::string out;
    for (const char c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

HttpResponse json_answer(const base::Json& value) { return json_response(200, base::to_json_text(value)); }

base::Json mark_json(const std::string& mark) {
    base::Json answer = base::Json::object();
    answer["mark"] = mark;
    return answer;
}

base::Json board_json(const std::string& mark, std::string text) {
    base::Json answer = mark_json(mark);
    answer["text"] = std::move(text);
    return answer;
}

HttpResponse app_files(const artifacts::HttpRequest& request, std::string_view name) {
    if (!is_get(request)) return json_error(405, "the page's files are only read");
    // Drops the four characters of `app/`, which `serve` has already matched; a shorter name would
    // make `substr` throw.
    const std::string_view file = name.substr(4);
    if (std::ranges::find(served_app_files, file) == served_app_files.end())
        return artifacts::text_response(404, "The page has no such file.");
    // The list holds only scripts and one stylesheet, so whatever does not end in `.js` is CSS. A
    // new entry of another type needs its own content type here.
    return artifacts::typed_response(
        200, file.ends_with(".js") ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8", "no-cache",
        board_app_file(file));
}

// Leaves out the slash, the backslash and the percent sign, so a name made of these characters
// stays a single file name directly inside `media`.
bool is_svg_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// The artifact's folder, which the site's files are reached from without
// leaving it.
fs::path root_of(const fs::path& site) { return site.has_parent_path() ? site.parent_path() : fs::path("."); }

// A regular file of at most `limit` bytes reached from `root`; none for
// anything else, a path leading out of the root included.
std::optional<std::string> read_beneath(const fs::path& root, const fs::path& path, std::uint64_t limit) {
    // A picture may be asked for by a page whose board is not watched (yet):
    // the board's folder is held for the read, the open board's when it is.
    auto held = platform::DocumentFolder::hold(root);
    // The hold must outlive the open below, which starts from its root.
    if (!held) return std::nullopt;
    // `O_NONBLOCK` keeps the open from hanging on a named pipe that has no writer, and `O_NOCTTY`
    // keeps a terminal from becoming the process's own. The type is checked only afterwards, on
    // the open descriptor.
    auto opened = platform::open_beneath(held->root(), path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!opened) return std::nullopt;
    struct stat info {};
    // Type and size come from the descriptor, not from the path, so they describe the very file
    // that is read even if the path is replaced meanwhile.
    if (::fstat(opened->get(), &info) != 0 || !S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > limit)
        return std::nullopt;
    std::string bytes(std::size_t(info.st_size), '\0');
    std::size_t have = 0;
    // One `read` may give fewer bytes than asked for, so it is repeated until the size seen above
    // is reached. A file that shrank ends the loop early, and the resize below cuts off the unread
    // zero bytes; what a growing file gained is left out.
    while (have < bytes.size()) {
        const ssize_t got =
            platform::retry_on_eintr([&] { return ::read(opened->get(), bytes.data() + have, bytes.size() - have); });
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        have += std::size_t(got);
    }
    bytes.resize(have);
    return bytes;
}

HttpResponse svg_picture(const fs::path& site, std::string_view name) {
    // The `..` test also refuses harmless names such as `a..svg`. Names made by `board_media_name`
    // pass both tests, since their stem has no dots.
    if (!std::ranges::all_of(name, is_svg_name_char) || name.find("..") != std::string_view::npos)
        return artifacts::text_response(404, std::string(no_picture));
    std::optional<std::string> bytes = read_beneath(root_of(site), site / "media" / std::string(name), picture_limit);
    if (!bytes) return artifacts::text_response(404, std::string(no_picture));
    HttpResponse response;
    response.headers.emplace_back("Content-Type", "image/svg+xml");
    // An SVG opened as a document of its own can carry script. The bare `sandbox` directive denies
    // it script and the site's origin, and `default-src 'none'` keeps it from loading anything;
    // inline styles stay allowed so that drawings keep their look.
    response.headers.emplace_back("Content-Security-Policy", "sandbox; default-src 'none'; style-src 'unsafe-inline'");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.body = std::move(*bytes);
    return response;
}

// The parser's own error is dropped: the callers answer a body that is not JSON with their own
// 400.
std::optional<base::Json> parse_whole(std::string_view body) {
    auto parsed = base::parse_json(body);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// The text and mark of a save, or of a change handed over before it.
struct SaveBody {
    std::string text;
    std::string base;
    // The hash of `text`, when the quick scan yielded one. Without it `save` computes the mark
    // from the text itself.
    std::optional<std::uint64_t> hash;
};

// Gives the save's members, or the finished error answer for the caller to return as it is. `save`
// and `hand_over` share it, so both keep the same limits. It checks only the form: whether the
// text is a valid board is up to the caller.
std::expected<SaveBody, HttpResponse> read_save_body(const std::string& body) {
    if (body.size() > save_body_limit) return std::unexpected(json_error(413, "the board is too large to keep"));
    // Megabytes of text pass by in one scan each; only a body the scan
    // refuses is read again whole, for the reader's own answer.
    std::optional<std::string> text;
    std::optional<std::string> base_mark;
    std::optional<std::uint64_t> text_hash;
    if (auto members = top_level_strings(body, {"text", "base"})) {
        if (auto it = members->find("text"); it != members->end()) {
            text = std::move(it->second.text);
            text_hash = it->second.hash;
        }
        // Once the scan has accepted the body, a member it did not find is not looked for again;
        // the check further down answers 400.
        if (auto it = members->find("base"); it != members->end()) base_mark = std::move(it->second.text);
    } else {
        const std::optional<base::Json> parsed = parse_whole(body);
        if (!parsed) return std::unexpected(json_error(400, "a save is JSON"));
        text = base::json_string(*parsed, "text");
        base_mark = base::json_string(*parsed, "base");
    }
    if (!text || !base_mark) return std::unexpected(json_error(400, "a save has `text` and `base`"));
    // A second limit, on the decoded text. The body is usually longer than its text because of
    // JSON escapes: a line break is one byte in the text but two, `\n`, in the body.
    if (text->size() > save_text_limit) return std::unexpected(json_error(413, "the board is too large to keep"));
    return SaveBody{.text = std::move(*text), .base = std::move(*base_mark), .hash = text_hash};
}

// A read that fails counts as an empty board, so the watch has a mark to compare in any case.
// `read_call` and `save` read the file themselves, because they must tell a failure from an empty
// board.
std::string read_or_empty(const fs::path& site) {
    auto text = read_board_file(site);
    return text ? std::move(*text) : std::string();
}

// Raised by the disk watch's handler, waited on by the board's
// "board-watch" thread.
struct WatchSignal {
    // Guards `pending`, `closed` and `limited`. `gone` is atomic instead, because `followed` and
    // the watching thread read it without this lock.
    std::mutex lock;
    std::condition_variable wake;
    bool pending = false;
    bool closed = false;
    // Set by the handler when the system's limit on watches is hit. `make_watch` looks at it once,
    // right after registering.
    bool limited = false;
    // The site folder itself was moved or removed: the watch follows it no
    // more, and the board's next call makes a new one.
    std::atomic<bool> gone = false;

    void raise() {
        {
            // The flag changes under the lock so that a waiter which has just tested it, but does
            // not sleep yet, cannot miss the wake-up. The notice follows after the release, so the
            // woken thread finds the lock free.
            std::lock_guard hold(lock);
            pending = true;
        }
        wake.notify_one();
    }
};

}  // namespace

std::string board_app_file(std::string_view name) {
    // The name becomes part of a resource path, so only listed names go through. An unlisted name
    // and a missing resource both give an empty string.
    if (name != "index.html" && std::ranges::find(served_app_files, name) == served_app_files.end()) return {};
    return runtime::own_resource(":/quillmarch/boards/" + std::string(name)).value_or(std::string());
}

// Makes the file name under which an upload is kept. `C:\pics\My Cat.PNG` loses its folders, its
// extension becomes `png` and its stem `MyCat`; the low 32 bits of the content's hash follow as
// eight hex digits, giving `MyCat-xxxxxxxx.png`. The same picture under the same name therefore
// lands on the same file again. None is returned for a name without an extension or with one that
// is not in the list.
std::optional<std::string> board_media_name(std::string_view upload_name, std::string_view bytes) {
    const std::size_t slash = upload_name.find_last_of("/\\");
    const std::string_view component = slash == std::string_view::npos ? upload_name : upload_name.substr(slash + 1);
    const std::size_t dot = component.rfind('.');
    // A dot at the very start, as in `.png`, marks a hidden file without an extension, so it is
    // refused like a name without a dot.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string extension = base::ascii_lower(component.substr(dot + 1));
    if (std::ranges::find(picture_extensions, extension) == picture_extensions.end()) return std::nullopt;
    std::string stem;
    for (const char c : component.substr(0, dot)) {
        // The limit counts the characters kept, not those read: dropped ones, such as spaces and
        // dots, do not use it up.
        if (stem.size() == 40) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            stem += c;
    }
    // A name written wholly in another script, or only in spaces and signs, leaves nothing over.
    if (stem.empty()) stem = "picture";
    return fmt::format("{}-{:08x}.{}", stem, fnv1a(bytes) & 0xffffffffu, extension);
}

// ---- The watched boards ----

struct BoardKind::Shared {
    RoomFinder rooms;
    // Mutable so that `send` can stay const.
    mutable runtime::Sender<BoardMessage> messages;

    void broadcast(const std::string& board_id, std::string_view event, const base::Json& data, bool skip,
                   std::uint64_t page) const {
        // Without a room finder, or without a room for this board, there is nobody to tell and the
        // event is dropped.
        if (!rooms) return;
        if (auto room = rooms(board_id)) artifacts::room_broadcast(*room, event, data, skip, page);
    }
    // A message the channel does not take is lost: the result is ignored and nothing is tried
    // again.
    void send(const std::string& board_id, base::Json body) const {
        (void)messages.try_send(BoardMessage{board_id, std::move(body)});
    }
};

// One watched board: its folder, the mark last known and the thread that compares the two.
// Destroying it joins that thread, which may be reading the file, so it must not happen under
// `m_watch_lock`.
struct BoardKind::Watch {
    fs::path site;
    // The board's folder while the board is open; none while it is missing.
    std::optional<platform::DocumentFolder> folder;
    // Shared because a request may go on using the cell after its watch was replaced or evicted.
    std::shared_ptr<MarkCell> cell;
    // The value of `m_uses` at the board's last use; the smallest one is evicted first.
    std::uint64_t stamp = 0;
    // Present while the folder is watched.
    std::optional<files::DiskWatch::Registration> registration;
    // Null when the folder could not be registered or there is no disk watch. In that case no
    // thread runs either.
    std::shared_ptr<WatchSignal> signal;
    std::jthread thread;

    // Whether `watch_board` may reuse this watch. A board whose folder was missing, or whose site
    // was moved or removed, gives false and gets a new watch on its next call.
    bool followed() const { return folder && (!signal || !signal->gone); }

    ~Watch() {
        // The order matters. The registration goes first, so that no new events are asked for;
        // then `closed` is raised, since the thread takes no stop token and would otherwise sleep
        // on; only then can the join return.
        registration.reset();
        if (signal) {
            {
                std::lock_guard hold(signal->lock);
                signal->closed = true;
            }
            signal->wake.notify_all();
        }
        if (thread.joinable()) thread.join();
    }
};

namespace {

base::Json board_event(const std::string& mark, std::string_view by) {
    base::Json event = mark_json(mark);
    event["by"] = by;
    return event;
}

// A burst of events is read once, when the folder has been quiet for the
// whole period; an unchanged mark (the program's own write) is not told.
void watch_board_folder(std::shared_ptr<WatchSignal> signal, std::weak_ptr<BoardKind::Shared> weak_shared,
                        std::weak_ptr<MarkCell> weak_cell, std::string board_id, fs::path site,
                        std::chrono::milliseconds quiet) {
    base::set_current_thread_name("board-watch");
    for (;;) {
        {
            std::unique_lock hold(signal->lock);
            signal->wake.wait(hold, [&] { return signal->pending || signal->closed; });
            if (signal->closed) return;
            signal->pending = false;
            // Each event within the quiet period starts the period anew, and only a full period
            // without one ends the loop. With a period of 200 ms, events at 0, 150 and 300 ms lead
            // to a single read at about 500 ms.
            while (signal->wake.wait_for(hold, quiet, [&] { return signal->pending || signal->closed; })) {
                if (signal->closed) return;
                signal->pending = false;
            }
        }
        // The thread ends without telling anyone. `followed` sees the same flag, so the board's
        // next call builds a new watch with its own thread.
        if (signal->gone) return;
        // Both are locked for one round only and let go before the next wait, so a sleeping thread
        // keeps neither of them alive.
        auto shared = weak_shared.lock();
        auto cell = weak_cell.lock();
        if (!shared || !cell) return;
        // The file is read before the cell is locked, so a slow disk does not hold up those who
        // use the cell.
        const std::string mark = file_mark(read_or_empty(site));
        {
            // Comparing and replacing the mark is one step under the lock; the telling waits until
            // it is released. An equal mark means that a save put it there before writing, or that
            // the file was touched without a change.
            std::lock_guard hold(cell->lock);
            if (cell->mark == mark) continue;
            cell->mark = mark;
        }
        shared->broadcast(board_id, "board", board_event(mark, "outside"), false, 0);
        base::Json changed = base::Json::object();
        changed["changed"] = "outside";
        shared->send(board_id, std::move(changed));
    }
}

}  // namespace

BoardKind::BoardKind(BoardKindOptions options)
    : m_shared(std::make_shared<Shared>(Shared{std::move(options.rooms), std::move(options.messages)})),
      m_disk(std::move(options.disk)),
      m_quiet(options.quiet) {}

BoardKind::~BoardKind() {
    std::map<std::string, std::unique_ptr<Watch>> watched;
    {
        // The watches are only moved out under the lock. They end when `watched` goes out of
        // scope, after the release, because each one joins its thread.
        std::lock_guard hold(m_watch_lock);
        watched.swap(m_watched);
    }
}

// Builds a watch in a fixed order: register the folder, read the first mark, start the thread. It
// creates folders and reads the disk, so `watch_board` calls it without holding `m_watch_lock`. If
// watching fails, the result still has a cell and serves the board; outside changes are then just
// not announced.
std::unique_ptr<BoardKind::Watch> BoardKind::make_watch(const std::string& board_id, const fs::path& site) {
    auto watch = std::make_unique<Watch>();
    watch->site = site;
    watch->cell = std::make_shared<MarkCell>();
    // The watch starts before the first mark is read, so that a write in
    // between is announced rather than lost.
    if (m_disk) {
        auto signal = std::make_shared<WatchSignal>();
        // A folder that cannot be made is watched in vain, and the board shows what it reads.
        (void)platform::make_folders(site);
        // The handler holds the signal weakly: an event that arrives after the watch has ended
        // finds nothing and returns.
        std::weak_ptr<WatchSignal> weak_signal = signal;
        auto registration = m_disk->watch(site, files::WatchDepth::Folder,
                                          [weak_signal, site = site.lexically_normal()](const files::DiskEvent& event) {
                                              auto signal = weak_signal.lock();
                                              if (!signal) return;
                                              if (event.kind == files::DiskEvent::Kind::WatchLimit) {
                                                  std::lock_guard hold(signal->lock);
                                                  signal->limited = true;
                                                  return;
                                              }
                                              // An event on the site folder itself, not on a file
                                              // in it, means that it was moved or removed. Both
                                              // paths are normalized so that `a/./site` and
                                              // `a/site` compare equal. `gone` is set before the
                                              // signal is raised, so the thread it wakes sees it.
                                              if (event.path.lexically_normal() == site) signal->gone = true;
                                              signal->raise();
                                          });
        // The limit may be reported through the handler although registering succeeded. Such a
        // registration is not kept: it ends with this block, and the board counts as unwatched.
        bool limited = false;
        if (registration) {
            std::lock_guard hold(signal->lock);
            limited = signal->limited;
        }
        if (!registration) {
            QM_LOG_TO(kind_log_target, base::log::Level::Warn, "a board's folder cannot be watched: {}",
                      registration.error().with_causes());
        } else if (limited) {
            QM_LOG_TO(kind_log_target, base::log::Level::Warn,
                      "a board's folder cannot be watched: the system's limit on watched folders is reached");
        } else {
            watch->registration = std::move(*registration);
            watch->signal = std::move(signal);
        }
    }
    // Holds the artifact's folder, the parent of `site`. If that fails, `folder` stays empty and
    // `followed` is false, so the next call tries again.
    if (auto held = platform::DocumentFolder::hold(root_of(site))) watch->folder = std::move(*held);
    // Must come before the thread starts, which compares against this mark. An event that came in
    // the meantime is not lost: it waits in `pending`.
    watch->cell->set(file_mark(read_or_empty(site)));
    if (watch->signal)
        watch->thread = std::jthread(watch_board_folder, watch->signal, std::weak_ptr<Shared>(m_shared),
                                     std::weak_ptr<MarkCell>(watch->cell), board_id, site, m_quiet);
    return watch;
}

// Returns the board's mark cell, making or renewing the watch when needed. It looks twice: once to
// find a usable watch, and again after building one without the lock, since another request may
// have put one in place meanwhile.
std::shared_ptr<MarkCell> BoardKind::watch_board(const std::string& board_id, const fs::path& artifact_folder) {
    const fs::path site = artifact_folder / "site";
    std::uint64_t stamp = 0;
    {
        std::lock_guard hold(m_watch_lock);
        // Every call draws a new number, so the stamps order the boards by their last use.
        stamp = m_uses++;
        if (auto it = m_watched.find(board_id);
            it != m_watched.end() && it->second->site == site && it->second->followed()) {
            it->second->stamp = stamp;
            return it->second->cell;
        }
    }
    std::unique_ptr<Watch> fresh = make_watch(board_id, site);
    fresh->stamp = stamp;
    // Watches let go end after the lock is released: joining their thread
    // may wait for a read.
    std::unique_ptr<Watch> gone;
    std::unique_ptr<Watch> evicted;
    std::shared_ptr<MarkCell> cell;
    {
        // If another call was faster, its watch stays, because its cell may already be in use, and
        // the fresh one is thrown away.
        std::lock_guard hold(m_watch_lock);
        auto it = m_watched.find(board_id);
        if (it != m_watched.end() && it->second->site == site && it->second->followed()) {
            it->second->stamp = stamp;
            cell = it->second->cell;
            gone = std::move(fresh);
        } else {
            // Room is made only for a new board; replacing the watch of a known one does not grow
            // the map. With stamps 4, 9 and 7 at the limit, the board with 4 goes.
            if (it == m_watched.end() && m_watched.size() >= watched_board_limit) {
                auto oldest = std::ranges::min_element(m_watched, {}, [](const auto& e) { return e.second->stamp; });
                evicted = std::move(oldest->second);
                m_watched.erase(oldest);
            }
            cell = fresh->cell;
            // For a new board `operator[]` first inserts a null pointer, so `gone` receives null;
            // otherwise it receives the watch that was replaced.
            gone = std::exchange(m_watched[board_id], std::move(fresh));
        }
    }
    return cell;
}

void BoardKind::forget(const std::string& id) {
    // Declared before the lock guard, so it is destroyed after it: the thread is joined once
    // `m_watch_lock` is free.
    std::unique_ptr<Watch> gone;
    std::lock_guard hold(m_watch_lock);
    auto it = m_watched.find(id);
    if (it == m_watched.end()) return;
    gone = std::move(it->second);
    m_watched.erase(it);
}

bool BoardKind::is_watching(const std::string& board_id) const {
    std::lock_guard hold(m_watch_lock);
    auto it = m_watched.find(board_id);
    // A board can be in the map without a registration, when its folder could not be watched; that
    // counts as not watching.
    return it != m_watched.end() && it->second->registration.has_value() && it->second->followed();
}

std::size_t BoardKind::watched_count() const {
    std::lock_guard hold(m_watch_lock);
    return m_watched.size();
}

// Drops the old watch first, so that `watch_board` cannot reuse it and has to read the mark from
// disk afresh. The pages are told even if the text is the same as before. Unlike the watching
// thread, this sends no `changed` message.
void BoardKind::announce_outside_change(const std::string& board_id, const fs::path& artifact_folder) {
    forget(board_id);
    const std::string mark = watch_board(board_id, artifact_folder)->get();
    broadcast(board_id, "board", board_event(mark, "outside"));
}

void BoardKind::set_chrome(std::string css) {
    {
        std::unique_lock hold(m_chrome_lock);
        // The same style again is not broadcast.
        if (m_chrome_css == css) return;
        m_chrome_css = css;
    }
    base::Json event = base::Json::object();
    event["css"] = std::move(css);
    std::lock_guard hold(m_watch_lock);
    // Only watched boards are told. A page loaded later gets the style from `page`, which reads
    // the stored copy.
    for (const auto& [id, watch] : m_watched) m_shared->broadcast(id, "chrome", event, false, 0);
}

std::string BoardKind::chrome() const {
    std::shared_lock hold(m_chrome_lock);
    return m_chrome_css;
}

// None means that nothing is selected: `tell` removes the entry when a page reports null, so a
// null is never stored.
std::optional<base::Json> BoardKind::selection_of(const std::string& board_id) const {
    std::lock_guard hold(m_selection_lock);
    auto it = m_selections.find(board_id);
    if (it == m_selections.end()) return std::nullopt;
    return it->second;
}

// Hands out the count and resets it: after three saves that changed the file it gives 3, then 0.
// Saves of unchanged text and texts put back are not counted.
std::size_t BoardKind::take_hand_edits(const std::string& board_id) {
    std::lock_guard hold(m_count_lock);
    auto it = m_hand_edits.find(board_id);
    if (it == m_hand_edits.end()) return 0;
    const std::size_t count = it->second;
    m_hand_edits.erase(it);
    return count;
}

// A picture can be taken once. One that nobody took is replaced by the next for the same board and
// purpose.
std::optional<std::string> BoardKind::take_picture(const std::string& board_id, std::string_view purpose) {
    std::lock_guard hold(m_picture_lock);
    auto it = m_pictures.find({board_id, std::string(purpose)});
    if (it == m_pictures.end()) return std::nullopt;
    std::string bytes = std::move(it->second);
    m_pictures.erase(it);
    return bytes;
}

void BoardKind::send_message(const std::string& board_id, base::Json body) {
    m_shared->send(board_id, std::move(body));
}

void BoardKind::broadcast(const std::string& board_id, std::string_view event, const base::Json& data, bool skip,
                          std::uint64_t page) const {
    m_shared->broadcast(board_id, event, data, skip, page);
}

// ---- Serving ----

std::optional<HttpResponse> BoardKind::serve(const KindRequest& request) {
    const artifacts::HttpRequest& asked = request.request;
    const std::string& path = asked.path;
    const fs::path site = request.folder / "site";
    if (path.starts_with(call_prefix)) {
        const std::string_view call = std::string_view(path).substr(call_prefix.size());
        if (call.starts_with("app/")) return app_files(asked, call);
        // Watching begins before the board is read, so a change made after that read is announced
        // to the page instead of being missed.
        const std::shared_ptr<MarkCell> cell = watch_board(request.artifact_id, request.folder);
        if (call == "board" && is_get(asked)) return read_call(site);
        if (!request.owner) return json_error(403, not_owner);
        if (asked.method != "POST") return json_error(404, no_call);
        if (call == "picture") return picture(request);
        if (call == "media") return upload_picture(request, site);
        if (call == "save") return save(request, site, cell);
        if (call == "unsent") return hand_over(request, site);
        if (call == "tell") return tell(request);
        return json_error(404, no_call);
    }
    if (!is_get(asked)) return std::nullopt;
    // Only SVG pictures are answered here, for the sake of their stricter headers; other media
    // fall through to the caller. The 7 is the length of `/media/`.
    if (path.starts_with("/media/") && base::ascii_lower(path.substr(7)).ends_with(".svg"))
        return svg_picture(site, std::string_view(path).substr(7));
    if (path == "/" || path == "/index.html") return page(request);
    return std::nullopt;
}

HttpResponse BoardKind::page(const KindRequest& request) {
    if (request.owner) {
        std::lock_guard hold(m_save_lock);
        // The owner has opened the board again after closing it without saving, so requests
        // without a page number are accepted from now on; see `from_page_let_go`.
        if (auto let_go = m_let_go.find(request.artifact_id); let_go != m_let_go.end()) let_go->second.reopened = true;
    }
    const std::string css = chrome();
    const auto artifact = artifacts::read_artifact(request.folder);
    // A manifest that cannot be read costs the page only its title.
    const std::string title = artifact ? artifact->manifest.title : std::string();
    const artifacts::HttpRequest& asked = request.request;
    // Written for the page's <script> element: no title can end it.
    std::string config;
    base::write_json_object(config, base::JsonFor::Script, [&](base::JsonObjectWriter& o) {
        o.string("id", request.artifact_id);
        o.boolean("owner", request.owner);
        o.string("app", "Quillmarch");
        o.string("title", title);
        o.boolean("embedded", artifacts::has_query_param(asked, "app"));
        o.boolean("preview", request.owner && artifacts::has_query_param(asked, "preview"));
    });
    // The ampersand has to go first. `a<b` becomes `a&lt;b`; escaping ampersands after that would
    // turn it into `a&amp;lt;b`, and the entity would show as text.
    const std::string escaped = replaced(replaced(replaced(title, '&', "&amp;"), '<', "&lt;"), '>', "&gt;");
    std::string body = artifacts::fill_template(board_app_file("index.html"),
                                                {{"__CHROME__", css},
                                                 {"__CLIENT__", request.owner ? std::string() : std::string("?guest")},
                                                 {"__TITLE__", escaped},
                                                 {"__CONFIG__", std::move(config)}});
    // The body depends on who asks, so it is not stored. Pictures load only from the board's own
    // origin, from data URLs and from blobs; a picture linked from another site stays blank.
    return std::move(artifacts::typed_response(200, "text/html; charset=utf-8", "no-store", std::move(body)))
        .with_header("Content-Security-Policy", "img-src 'self' data: blob:");
}

// The mark is computed from the very text that is sent, not taken from the cell, so the two agree
// even if the file changes during the call. The page gives this mark back as `base` when it saves.
HttpResponse BoardKind::read_call(const fs::path& site) {
    auto text = read_board_file(site);
    if (!text) return json_error(500, text.error().with_causes());
    const std::string mark = file_mark(*text);
    return json_answer(board_json(mark, std::move(*text)));
}

// Saves the page's text if the disk still has the version it was based on. The answers are 400 for
// an invalid board, 410 for a page whose window was closed without saving, 409 with the current
// text and mark when the file has moved on, and 500 when reading or writing fails, in which case
// the text is kept as refused.
HttpResponse BoardKind::save(const KindRequest& request, const fs::path& site, const std::shared_ptr<MarkCell>& cell) {
    auto read = read_save_body(request.request.body);
    if (!read) return std::move(read).error();
    std::optional<std::string> text = std::move(read->text);
    const std::optional<std::string> base_mark = std::move(read->base);
    const std::optional<std::uint64_t> text_hash = read->hash;
    // Checked before the lock is taken and before anything is kept, so `m_refused` never holds a
    // text that is not a valid board.
    if (auto board = check_decoded_board(*text); !board) return json_error(400, board.error().message());

    // Held from reading the file to the end of the write, so two saves cannot both pass the
    // comparison. If A and B both start from mark m1 and A writes m2, B then reads m2 and gets
    // 409.
    std::lock_guard hold(m_save_lock);
    if (from_page_let_go(request)) return json_error(410, std::string(closed_without_saving));
    // Keeps the text for `unsaved_changes` before answering 500. It copies `text` and `base_mark`,
    // so it must run before `text` is moved away below.
    const auto refused = [&](const base::Error& why) {
        m_refused.insert_or_assign(
            request.artifact_id,
            UnsavedChange{
                .board_id = request.artifact_id, .folder = request.folder, .text = *text, .base = *base_mark});
        return json_error(500, why.with_causes());
    };
    auto on_disk = read_board_file(site);
    if (!on_disk) return refused(on_disk.error());
    // If the file still holds what was last saved, comparing the texts spares the hashing. Only
    // the latest save is remembered, so the site has to match too.
    const std::string disk_mark = site == m_saved_site && *on_disk == m_saved_text ? m_saved_mark : file_mark(*on_disk);
    // The current board goes along with the refusal, so the page has both the text and the mark it
    // needs to go on.
    if (disk_mark != *base_mark)
        return json_response(409, base::to_json_text(board_json(disk_mark, std::move(*on_disk))));
    // The disk already has this text, so nothing is written, announced or counted. An earlier
    // refused save is settled all the same.
    if (*text == *on_disk) {
        m_refused.erase(request.artifact_id);
        saved_as(request, *text, disk_mark, disk_mark);
        return json_answer(mark_json(disk_mark));
    }
    const std::string mark = text_hash ? mark_of_hash(*text_hash) : file_mark(*text);
    // Set before the write: the watching thread may read the new file at once, and it must find
    // its mark already in the cell or it would announce the save as an outside change.
    cell->set(mark);
    if (auto written = platform::with_document_root(root_of(site),
                                                    [&](const platform::Root& opened) {
                                                        return artifacts::write_file_beneath(opened, site / board_file,
                                                                                             *text);
                                                    });
        !written) {
        // The file kept its old text, and so the cell its mark.
        cell->set(disk_mark);
        return refused(written.error());
    }
    m_refused.erase(request.artifact_id);
    // Has to run while `text` is still whole, since it compares it with the change handed over;
    // the text is moved away two lines further down.
    saved_as(request, *text, *base_mark, mark);
    m_saved_site = site;
    m_saved_text = std::move(*text);
    m_saved_mark = mark;
    // The page that saved is skipped, when its number is known: it learns the mark from the
    // answer.
    broadcast(request.artifact_id, "board", board_event(mark, "page"), request.page.has_value(),
              request.page.value_or(0));
    {
        std::lock_guard count(m_count_lock);
        ++m_hand_edits[request.artifact_id];
    }
    base::Json changed = base::Json::object();
    changed["changed"] = "page";
    send_message(request.artifact_id, std::move(changed));
    return json_answer(mark_json(mark));
}

// Gives at most one change for each board, as copies; the entries themselves stay until a save or
// `let_go_unsaved` removes them.
std::vector<UnsavedChange> BoardKind::unsaved_changes() {
    std::lock_guard hold(m_save_lock);
    std::vector<UnsavedChange> all;
    // A change handed over is the page's latest: newer than its refused save.
    for (const auto& [id, handed] : m_handed_over) all.push_back(handed.change);
    for (const auto& [id, save] : m_refused)
        if (!m_handed_over.contains(id)) all.push_back(save);
    return all;
}

void BoardKind::let_go_unsaved(const std::string& board_id) {
    // Every page the room has numbered so far is the closed window's or was
    // open beside it; a page loaded later is numbered above them all.
    std::uint64_t through = 0;
    if (std::shared_ptr<artifacts::Room> room = m_shared->rooms ? m_shared->rooms(board_id) : nullptr) {
        std::lock_guard in_room(room->lock);
        // Numbers are compared with this bound in `from_page_let_go`. The last key of the ordered
        // `members` is the highest page present. Without a room the bound stays 0.
        through = room->contents.next_page;
        if (!room->contents.members.empty()) through = std::max(through, room->contents.members.rbegin()->first);
    }
    // The room's lock is released by now. `save` broadcasts to the room while holding
    // `m_save_lock`, so taking the two the other way round here could deadlock.
    std::lock_guard hold(m_save_lock);
    m_handed_over.erase(board_id);
    m_refused.erase(board_id);
    m_let_go.insert_or_assign(board_id, LetGo{.through = through});
}

// Tells whether a request comes from a page that was closed without saving; the caller must hold
// `m_save_lock`. With `through` at 5, page 5 is turned away and page 6 is accepted. A request
// without a number is turned away until the owner has loaded the page again.
bool BoardKind::from_page_let_go(const KindRequest& request) const {
    const auto let_go = m_let_go.find(request.artifact_id);
    if (let_go == m_let_go.end()) return false;
    if (!request.page) return !let_go->second.reopened;
    return *request.page <= let_go->second.through;
}

HttpResponse BoardKind::hand_over(const KindRequest& request, const fs::path& site) {
    // Sent as the user types, so it writes nothing and reads no file: the
    // board is checked when it is put back.
    auto read = read_save_body(request.request.body);
    if (!read) return std::move(read).error();
    std::lock_guard hold(m_save_lock);
    // Sent before the user closed the board without saving: nobody waits
    // for it, and the user chose to lose it.
    if (from_page_let_go(request)) return json_answer(base::Json::object());
    // The text is what was last saved, so nothing is unsaved any more and an older change handed
    // over is dropped.
    if (site == m_saved_site && read->text == m_saved_text) {
        m_handed_over.erase(request.artifact_id);
        return json_answer(base::Json::object());
    }
    std::string base_mark = std::move(read->base);
    // A page may hand over a change before it has heard that its save went through. If it saved
    // from m1 to m2 and still names m1, the base becomes m2; otherwise `put_back` would take the
    // page's own save for someone else's change.
    if (auto last = m_last_save.find(request.artifact_id);
        last != m_last_save.end() && last->second.page == request.page && last->second.from == base_mark)
        base_mark = last->second.to;
    m_handed_over.insert_or_assign(request.artifact_id,
                                   HandedOver{.change = UnsavedChange{.board_id = request.artifact_id,
                                                                      .folder = request.folder,
                                                                      .text = std::move(read->text),
                                                                      .base = std::move(base_mark)},
                                              .page = request.page});
    return json_answer(base::Json::object());
}

// Notes the step from one mark to the next and brings a waiting change into line with it; the
// caller must hold `m_save_lock`. A change with the saved text is done. A later one by the same
// page moves on to the new mark, while another page's change keeps its own base, so that the
// conflict still shows.
void BoardKind::saved_as(const KindRequest& request, const std::string& text, const std::string& from,
                         const std::string& to) {
    m_last_save.insert_or_assign(request.artifact_id, LastSave{.page = request.page, .from = from, .to = to});
    const auto handed = m_handed_over.find(request.artifact_id);
    if (handed == m_handed_over.end()) return;
    UnsavedChange& change = handed->second.change;
    if (change.text == text)
        m_handed_over.erase(handed);
    else if (handed->second.page == request.page && change.base == from)
        // Made by the same page after what it just saved.
        change.base = to;
}

// Writes an unsaved change back, but only over the version it was based on. The outcome says
// whether it was written, was there already, or met a board that is gone or has changed; errors
// are for texts that fail the checks and for failed reads and writes.
base::Result<PutBack> BoardKind::put_back(const UnsavedChange& save) {
    const auto artifact = artifacts::read_artifact(save.folder);
    // The folder may be gone or hold another artifact by now, so id and kind are compared before
    // anything is written.
    if (!artifact || artifact->manifest.id != save.board_id || artifact->manifest.kind != "whiteboard")
        return PutBack::BoardGone;
    if (save.text.size() > save_text_limit) return base::fail(base::Error("the board is too large to keep"));
    // Needed here because `hand_over` keeps a text without checking that it is a board.
    QM_TRY(check_decoded_board(save.text));
    // Called before `m_save_lock` is taken, since it may read the disk and join an old watch's
    // thread.
    const std::shared_ptr<MarkCell> cell = watch_board(save.board_id, save.folder);
    const fs::path site = save.folder / "site";
    std::lock_guard hold(m_save_lock);
    const std::string on_disk = QM_TRY(read_board_file(site));
    const std::string disk_mark = file_mark(on_disk);
    // Tested before the marks: if the text is already on disk, it does not matter which version it
    // was based on.
    if (save.text == on_disk) return PutBack::AlreadyThere;
    if (disk_mark != save.base) return PutBack::ChangedSince;
    const std::string mark = file_mark(save.text);
    // The same order as in `save`: the cell first, then the file, and the old mark again if the
    // write fails.
    cell->set(mark);
    if (auto written = platform::with_document_root(root_of(site),
                                                    [&](const platform::Root& opened) {
                                                        return artifacts::write_file_beneath(opened, site / board_file,
                                                                                             save.text);
                                                    });
        !written) {
        cell->set(disk_mark);
        return base::fail(std::move(written).error());
    }
    m_saved_site = site;
    m_saved_text = save.text;
    m_saved_mark = mark;
    m_refused.erase(save.board_id);
    broadcast(save.board_id, "board", board_event(mark, "page"));
    return PutBack::Written;
}

// Takes one of two things from a page: its selection, which is stored for `selection_of`, or news,
// which is sent on as a message. If `selection` is present, the other members are ignored.
HttpResponse BoardKind::tell(const KindRequest& request) {
    const std::string& body = request.request.body;
    if (body.size() > tell_limit) return json_error(413, "that is too much to tell");
    std::optional<base::Json> told = parse_whole(body);
    if (!told || !told->is_object()) return json_error(400, "what is told is a JSON object");
    if (const base::Json* selection = base::json_member(*told, "selection")) {
        std::lock_guard hold(m_selection_lock);
        if (selection->is_null())
            m_selections.erase(request.artifact_id);
        else
            m_selections[request.artifact_id] = *selection;
        return artifacts::no_content();
    }
    base::Json kept = base::Json::object();
    // Unlisted keys are dropped without an error, and if nothing is left no message is sent; the
    // page gets the same empty answer either way.
    for (auto& [key, value] : told->items())
        if (std::ranges::find(told_keys, key) != told_keys.end()) kept[key] = value;
    if (!kept.empty()) send_message(request.artifact_id, std::move(kept));
    return artifacts::no_content();
}

HttpResponse BoardKind::picture(const KindRequest& request) {
    const std::optional<std::string> purpose = artifacts::query_param(request.request, "for");
    if (!purpose || (*purpose != "thumbnail" && *purpose != "export"))
        return json_error(400, "a picture is for the thumbnail or for export");
    const std::string& body = request.request.body;
    if (body.size() > picture_limit) return json_error(413, "the picture is too large");
    // Only the signature at the start is compared; the picture is not decoded here.
    if (!body.starts_with(png_signature)) return json_error(415, "the picture of a board is a PNG");
    {
        std::lock_guard hold(m_picture_lock);
        // Stored before the message is sent, so that whoever receives it finds the picture with
        // `take_picture`.
        m_pictures[{request.artifact_id, *purpose}] = body;
    }
    base::Json message = base::Json::object();
    message["picture"] = *purpose;
    send_message(request.artifact_id, std::move(message));
    return artifacts::no_content();
}

HttpResponse BoardKind::upload_picture(const KindRequest& request, const fs::path& site) {
    // A missing name becomes an empty one, which has no extension and is therefore answered with
    // 415 below.
    const std::string name = artifacts::query_param(request.request, "name").value_or("");
    const std::string& body = request.request.body;
    const std::optional<std::string> kept = board_media_name(name, body);
    if (!kept) return json_error(415, "a board takes pictures (png, jpg, gif, webp, svg)");
    if (body.empty() || body.size() > picture_limit) return json_error(413, "the picture is empty or too large");
    if (auto written = platform::with_document_root(root_of(site),
                                                    [&](const platform::Root& opened) {
                                                        return artifacts::write_file_beneath(
                                                            opened, site / "media" / *kept, body);
                                                    });
        !written)
        return json_error(500, written.error().with_causes());
    base::Json answer = base::Json::object();
    // The path is relative, as in `media/MyCat-xxxxxxxx.png`, and names the file just written
    // under `site`.
    answer["src"] = "media/" + *kept;
    return json_answer(answer);
}

}  // namespace boards
