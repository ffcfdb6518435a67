#include "base/shared_text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>

namespace base {

struct SharedText::Storage {
    // A string taken whole is never written again; grown storage is written
    // past `written` by the one copy that claimed it.
    std::string taken;
    std::unique_ptr<char[]> grown;
    char* bytes = nullptr;
    std::size_t capacity = 0;
    // How far some copy has written; no byte below is written again.
    std::atomic<std::size_t> written = 0;
};

SharedText::SharedText(std::string text) : m_size(text.size()) {
    if (text.empty()) return;
    auto storage = std::make_shared<Storage>();
    storage->taken = std::move(text);
    storage->bytes = storage->taken.data();
    storage->capacity = storage->taken.size();
    storage->written = storage->taken.size();
    m_storage = std::move(storage);
}

SharedText::SharedText(std::string_view text) {
    if (!text.empty()) {
        m_storage = grown_storage({}, text);
        m_size = text.size();
    }
}

const char* SharedText::data() const { return m_storage ? m_storage->bytes : ""; }

void SharedText::append(std::string_view piece) {
    if (piece.empty()) return;
    if (m_storage && piece.size() <= m_storage->capacity - m_size) {
        // Claims the bytes after this text's end, if no other copy wrote there.
        std::size_t end = m_size;
        if (m_storage->written.compare_exchange_strong(end, m_size + piece.size())) {
            std::memcpy(m_storage->bytes + m_size, piece.data(), piece.size());
            m_size += piece.size();
            return;
        }
    }
    m_storage = grown_storage(view(), piece);
    m_size += piece.size();
}

void SharedText::append(std::string_view piece, const SharedText& holder) {
    const std::size_t grown = m_size + piece.size();
    // A piece read from the holder itself (a view handed on with it) is
    // its bytes: they are not compared.
    const auto holds_piece = [&] {
        const std::string_view held = holder.view().substr(m_size, piece.size());
        return held.data() == piece.data() || held == piece;
    };
    if (holder.m_size >= grown && is_prefix_of(holder) && holds_piece()) {
        *this = holder.prefix(grown);
        return;
    }
    append(piece);
}

SharedText SharedText::prefix(std::size_t size) const { return {m_storage, std::min(size, m_size)}; }

bool SharedText::shares_storage_with(const SharedText& other) const {
    return m_storage && m_storage == other.m_storage;
}

bool SharedText::is_prefix_of(const SharedText& other) const {
    if (m_size > other.m_size) return false;
    // One storage holds one text below what was written.
    if (m_storage == other.m_storage) return true;
    return other.view().starts_with(view());
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

// Room for what is held and the piece, doubled so that a text grown a piece
// at a time is copied a bounded number of times in all.
std::shared_ptr<SharedText::Storage> SharedText::grown_storage(std::string_view held, std::string_view piece) {
    auto storage = std::make_shared<Storage>();
    const std::size_t size = held.size() + piece.size();
    storage->capacity = std::max({size, 2 * held.size(), std::size_t(64)});
    storage->grown = std::make_unique_for_overwrite<char[]>(storage->capacity);
    storage->bytes = storage->grown.get();
    if (!held.empty()) std::memcpy(storage->bytes, held.data(), held.size());
    std::memcpy(storage->bytes + held.size(), piece.data(), piece.size());
    storage->written = size;
    return storage;
}

}  // namespace base
