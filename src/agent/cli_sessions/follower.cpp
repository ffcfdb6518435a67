/*
 * Brings a transcript up to date with its file, returning true when text was handed to the reader.
 * Cline files are read again as a whole when size or time changes; other formats are read onward
 * from `offset`, one past the last complete line taken.
 */
#include "agent/cli_sessions/follower.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "agent/cli_sessions/files.h"
#include "base/utf8.h"
#include "platform/folder_entries.h"
#include "platform/path_facts.h"
#include "platform/read_file.h"

namespace agent {

bool CliTranscriptFollower::refresh(TranscriptFormat format) {
    if (!path) return false;
    const base::Result<struct stat> facts = platform::path_facts(*path);
    if (!facts) return false;
    const struct stat& st = *facts;
    const std::uint64_t file_size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const auto file_stamp = platform::modified_time(st);

    if (format == TranscriptFormat::Cline) {
        if (stamp && size == file_size && *stamp == file_stamp) return false;
        if (file_size > whole_file_limit) return false;
        auto file = platform::NamedFile::open(*path);
        if (!file) return false;
        std::string text;
        if (!cli_files::read_at(file->fd(), 0, file_size, text) || !base::is_valid_utf8(text)) return false;
        // Recorded only after a good read, so a failed one is tried again at the next refresh.
        size = file_size;
        stamp = file_stamp;
        offset = file_size;
        read_transcript_text(transcript, format, text);
        return true;
    }

    // A file shorter than what was already read cannot be a continuation, so reading starts over.
    if (file_size < offset) {
        transcript = CliTranscript{};
        stamp.reset();
        offset = 0;
    }
    if (file_size == offset) return false;
    // A pipe put at the name never holds the follower: it is refused at once.
    auto file = platform::NamedFile::open(*path);
    if (!file) return false;
    const bool tail_only = offset == 0 && file_size > first_read_window;
    const std::uint64_t start = tail_only ? file_size - first_read_window : offset;
    std::string bytes;
    if (!cli_files::read_at(file->fd(), start, file_size - start, bytes)) return false;
    std::size_t last_feed = bytes.rfind('\n');
    if (last_feed == std::string::npos) return false;
    // An unfinished last line waits: "ab\ncd" read at 100 moves the offset to 103, and "cd" is
    // read again later.
    const std::size_t used = last_feed + 1;
    bytes.resize(used);
    std::string text = base::lossy_utf8(bytes);
    // The first line of a tail is cut somewhere in its middle.
    if (tail_only) {
        std::size_t first_feed = text.find('\n');
        text.erase(0, first_feed == std::string::npos ? text.size() : first_feed + 1);
    }
    // Counted in raw bytes, since replacing ill-formed sequences can change the text's length.
    offset = start + used;
    read_transcript_text(transcript, format, text);
    return true;
}

}  // namespace agent
