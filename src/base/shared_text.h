#pragma once

// A text that grows at its end and is shared by its copies, for a text the
// program holds in more than one place (a chat's message and the view that
// shows it): a copy takes no bytes, and every copy keeps seeing what it saw.
//
//   base::SharedText message("Here");
//   base::SharedText shown = message;        // the same bytes, not a copy
//   message.append(" is the plan");          // written in place when there is room
//   shown.append(" is the plan", message);   // takes message's bytes again
//
// The bytes of a storage are never written again below what some copy holds:
// a copy's view stays valid while the copy lives, on any thread. Of the
// copies ending where the storage's written bytes end, the first to append
// writes in place; any other gets storage of its own (or takes a holder's,
// when that holds the same bytes).

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace base {

class SharedText {
public:
    SharedText() = default;
    // Takes the string's bytes as they are, without copying them.
    SharedText(std::string text);
    SharedText(std::string_view text);
    SharedText(const char* text) : SharedText(std::string_view(text)) {}

    std::string_view view() const { return {data(), m_size}; }
    operator std::string_view() const { return view(); }
    // A copy of the bytes, written where a copy is meant.
    std::string str() const { return std::string(view()); }
    const char* data() const;
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    void append(std::string_view piece);
    // Appends `piece`; when `holder` holds this text followed by `piece`
    // (the text this one follows, grown already), its bytes are taken
    // rather than written a second time.
    void append(std::string_view piece, const SharedText& holder);
    // The first `size` bytes, sharing their storage.
    SharedText prefix(std::size_t size) const;
    // Whether both hold their bytes in one storage (the seam that shows a
    // text was not copied).
    bool shares_storage_with(const SharedText& other) const;

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.view() == std::string_view(b); }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

private:
    struct Storage;
    SharedText(std::shared_ptr<Storage> storage, std::size_t size) : m_storage(std::move(storage)), m_size(size) {}
    static std::shared_ptr<Storage> grown_storage(std::string_view held, std::string_view piece);
    // Whether `other`'s first `size()` bytes are this text's.
    bool is_prefix_of(const SharedText& other) const;

    std::shared_ptr<Storage> m_storage;
    std::size_t m_size = 0;
};

}  // namespace base
