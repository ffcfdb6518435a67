#pragma once

// The whiteboard page kind: the board's page and its eight app files, the
// board's SVG pictures, and the page's calls (read, save against a mark,
// tell, pictures, uploads). It keeps what the pages tell live: the
// selections, the hand-edit counts, the pictures waiting for the hub, and a
// watch on the site folder of each board in use, at most 24, that announces
// changes made outside the program.
//
// Locks: each table has its own and none is held while another is taken,
// except the save lock, inside which a mark cell and the counts are taken
// for one read or write.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "artifact_server/kinds.h"
#include "base/json.h"
#include "files/disk_watch.h"
#include "runtime/channel.h"

namespace boards {

// A board's artifact id and one thing that happened on it, for the hub.
struct BoardMessage {
    std::string board_id;
    base::Json body;
};

// The room of a served artifact by its id; none while it is not served.
using RoomFinder = std::function<std::shared_ptr<artifacts::Room>(const std::string&)>;

// The mark of the board file as the program last knew it. A save stores
// the new mark before it writes, so the watch never takes the program's own
// write for an outside change.
struct MarkCell {
    std::mutex lock;
    std::string mark;
    std::string get() {
        std::lock_guard hold(lock);
        return mark;
    }
    void set(std::string value) {
        std::lock_guard hold(lock);
        mark = std::move(value);
    }
};

inline constexpr std::size_t watched_board_limit = 24;
inline constexpr std::size_t tell_limit = 65536;
inline constexpr std::size_t picture_limit = 40ull * 1024 * 1024;
inline constexpr std::size_t save_body_limit = 16ull * 1024 * 1024 + 1024;
inline constexpr std::size_t save_text_limit = 8ull * 1024 * 1024;
inline constexpr std::string_view empty_text_mark = "cbf29ce484222325";

struct BoardKindOptions {
    // None: boards are not watched, and learn of outside changes only
    // when told.
    std::shared_ptr<files::DiskWatch> disk;
    RoomFinder rooms;
    runtime::Sender<BoardMessage> messages;
    // How long a board's folder stays quiet before it is read again.
    std::chrono::milliseconds quiet{140};
};

// The page's app file of that name ("main.js" ... "board.css", and the
// template "index.html"); the empty text for any other.
std::string board_app_file(std::string_view name);
// The name an upload is kept under in media/: "<stem>-<8 hex digits>.<ext>";
// none when the name has no picture extension.
std::optional<std::string> board_media_name(std::string_view upload_name, std::string_view bytes);

// A change of a board that its file does not hold: a page's save whose
// write the file refused (a full disk, a folder that cannot be written), or
// a change the page handed over as it was made, whose save has not gone yet
// (the page waits for a pause in the typing). The page holds it and saves
// it later, but goes with the program; an ending at which no page can be
// reached any more (the display gone) keeps it from here, and the next start
// puts it back.
struct UnsavedChange {
    std::string board_id;
    // The artifact's folder.
    std::filesystem::path folder;
    std::string text;
    // The mark of the board the page made the change on.
    std::string base;
};

enum class PutBack : std::uint8_t {
    Written,
    // The file holds the change already.
    AlreadyThere,
    // The board changed since the change was made on it: writing it would
    // lose that change, so it is left out.
    ChangedSince,
    // Its folder holds that board no longer (deleted since).
    BoardGone,
};

class BoardKind final : public artifacts::PageKind {
public:
    explicit BoardKind(BoardKindOptions options);
    ~BoardKind() override;
    BoardKind(const BoardKind&) = delete;
    BoardKind& operator=(const BoardKind&) = delete;

    std::optional<artifacts::HttpResponse> serve(const artifacts::KindRequest& request) override;
    // Ends the board's watch; what its pages told stays.
    void forget(const std::string& id) override;
    // A publish or a restored version: the pages read the new site.
    void site_replaced(const std::string& id, const std::filesystem::path& artifact_folder) override {
        announce_outside_change(id, artifact_folder);
    }

    // Custom-property declarations, without braces; the watched boards'
    // pages get a change as the room event "chrome".
    void set_chrome(std::string css);
    std::string chrome() const;

    std::optional<base::Json> selection_of(const std::string& board_id) const;
    // The page saves that wrote the file since the count was last taken.
    std::size_t take_hand_edits(const std::string& board_id);
    std::optional<std::string> take_picture(const std::string& board_id, std::string_view purpose);
    // Every open page reads the board again, from a fresh watch.
    void announce_outside_change(const std::string& board_id, const std::filesystem::path& artifact_folder);
    // Finds or makes the board's watch; never fails.
    std::shared_ptr<MarkCell> watch_board(const std::string& board_id, const std::filesystem::path& artifact_folder);
    bool is_watching(const std::string& board_id) const;
    // Each board's last change its file has not taken: the page's latest
    // handed-over change, else its last refused save.
    std::vector<UnsavedChange> unsaved_changes();
    // The user closed the board's window without saving: neither its
    // handed-over change nor its refused save is kept by a later ending,
    // nor one of its pages' changes still on the way.
    void let_go_unsaved(const std::string& board_id);
    // A refused save written against its mark as a page's save is, the pages
    // told; blocking. Only an artifact's own board: `save.folder` is
    // checked for the id.
    [[nodiscard]] base::Result<PutBack> put_back(const UnsavedChange& save);
    std::size_t watched_count() const;
    // Without waiting; a message the channel cannot take is dropped.
    void send_message(const std::string& board_id, base::Json body);
    void broadcast(const std::string& board_id, std::string_view event, const base::Json& data, bool skip = false,
                   std::uint64_t page = 0) const;

    struct Shared;
    struct Watch;

private:
    artifacts::HttpResponse page(const artifacts::KindRequest& request);
    artifacts::HttpResponse read_call(const std::filesystem::path& site);
    artifacts::HttpResponse save(const artifacts::KindRequest& request, const std::filesystem::path& site,
                                 const std::shared_ptr<MarkCell>& cell);
    artifacts::HttpResponse hand_over(const artifacts::KindRequest& request, const std::filesystem::path& site);
    // Under the save lock: a page's save wrote `text` (or found it there),
    // moving the board from the mark `from` to `to`.
    void saved_as(const artifacts::KindRequest& request, const std::string& text, const std::string& from,
                  const std::string& to);
    artifacts::HttpResponse tell(const artifacts::KindRequest& request);
    artifacts::HttpResponse picture(const artifacts::KindRequest& request);
    artifacts::HttpResponse upload_picture(const artifacts::KindRequest& request, const std::filesystem::path& site);
    std::unique_ptr<Watch> make_watch(const std::string& board_id, const std::filesystem::path& site);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<files::DiskWatch> m_disk;
    std::chrono::milliseconds m_quiet;
    mutable std::shared_mutex m_chrome_lock;
    std::string m_chrome_css;
    mutable std::mutex m_watch_lock;
    std::map<std::string, std::unique_ptr<Watch>> m_watched;
    std::uint64_t m_uses = 0;
    mutable std::mutex m_selection_lock;
    std::map<std::string, base::Json> m_selections;
    std::mutex m_count_lock;
    std::map<std::string, std::size_t> m_hand_edits;
    std::mutex m_picture_lock;
    std::map<std::pair<std::string, std::string>, std::string> m_pictures;
    std::mutex m_save_lock;
    // The text last saved, with its site and mark, held under the save lock:
    // while the file still holds those bytes, the next save of that board
    // knows the mark on disk from a comparison rather than a second hash.
    std::filesystem::path m_saved_site;
    std::string m_saved_text;
    std::string m_saved_mark;
    // Under the save lock too.
    std::map<std::string, UnsavedChange> m_refused;
    // A page's change handed over before its save, with the page it came
    // from; gone once a save writes that text.
    struct HandedOver {
        UnsavedChange change;
        std::optional<std::uint64_t> page;
    };
    std::map<std::string, HandedOver> m_handed_over;
    // Each board's last save by a page: the mark it was made on and the one
    // it wrote. A change that page hands over on the old mark, sent before
    // the save's answer reached it, was made on top of what the save wrote.
    struct LastSave {
        std::optional<std::uint64_t> page;
        std::string from;
        std::string to;
    };
    std::map<std::string, LastSave> m_last_save;
    // Boards closed without saving, with the last page number their room had
    // given then: a change one of those pages sent before the close and that
    // arrives after it is neither written nor held. `reopened` once a page
    // of the board was loaded since, for a change that carries no number.
    struct LetGo {
        std::uint64_t through = 0;
        bool reopened = false;
    };
    std::map<std::string, LetGo> m_let_go;
    // Under the save lock: whether `request` comes from a page of its board
    // from before the board was closed without saving.
    bool from_page_let_go(const artifacts::KindRequest& request) const;
};

}  // namespace boards
