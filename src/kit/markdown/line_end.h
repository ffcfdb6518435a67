#pragma once

// The first line end ("\n" or "\r") of a text from a place on, found with the
// C library's byte search. `find_first_of` looks every byte up in its set of
// two, and the stream and the nesting scan search paragraphs of megabytes.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kit::markdown {

inline std::size_t find_line_end(std::string_view text, std::size_t from = 0) {
    if (from >= text.size()) return std::string_view::npos;
    const char* start = text.data() + from;
    const std::size_t size = text.size() - from;
    const void* feed = std::memchr(start, '\n', size);
    const std::size_t until = feed ? std::size_t(static_cast<const char*>(feed) - start) : size;
    // A return is looked for only before the first line feed.
    if (const void* ret = std::memchr(start, '\r', until))
        return from + std::size_t(static_cast<const char*>(ret) - start);
    return feed ? from + until : std::string_view::npos;
}

}  // namespace kit::markdown
