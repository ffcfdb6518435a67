#pragma once

// What the user typed into a form and has neither sent nor saved, kept in
// the settings as it is typed, so that no way of ending the program (a
// quit, asked or not, a signal) loses it and the form finds it again at the
// next start. Every form that holds typed text keeps it here under a key of
// its own ("issues.new.{repository}", "chat.unsent.{id}" ...): a JSON object
// of its fields' texts.
//
// The writes run one at a time on a thread of their own, never on the UI
// thread; while one waits its turn, a newer keep of the same key replaces
// it, so a long text typed fast is written a few times, not once a key.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/handle.h"

namespace store {

// A form's fields by name; what the user typed, untrimmed.
using TypedFields = std::map<std::string, std::string, std::less<>>;

// A field's text that its form shares with what it shows instead of
// copying it at each keep (a long one): its bytes are made where the keep
// is written or read back, off the form's thread. Never changed once handed
// in, as another thread reads it.
class SharedTyping {
public:
    virtual ~SharedTyping() = default;
    virtual std::string text() const = 0;
    virtual std::size_t size() const = 0;
    // Only white space, which is not kept.
    virtual bool blank() const = 0;
};
using SharedFields = std::map<std::string, std::shared_ptr<const SharedTyping>, std::less<>>;

// Any thread: keeps the fields under the settings key. Blank fields are left
// out, and a form left with none has its row removed. A write the store
// refuses is logged and tried again by the next keep of the key, or at
// the quit by `finish_keeping_typed`.
void keep_typed(const StoreHandle& store, std::string key, TypedFields fields);
// The same with fields shared rather than copied: stored, read back and
// kept beside the database as the same fields copied would be.
void keep_typed(const StoreHandle& store, std::string key, TypedFields fields, SharedFields shared);
// Drops what the form kept: it was sent, saved or emptied by the user.
inline void forget_typed(const StoreHandle& store, std::string key) { keep_typed(store, std::move(key), {}); }
// What the key holds: the last keep, written or still waiting for its turn;
// a stored field that is not a text is left out.
TypedFields kept_typed(const StoreHandle& store, std::string_view key);

// Every key starting with `prefix` that holds typed text: the keeper's, written
// or waiting for its turn, or the store's. Blocking: the start's own, or off
// the UI thread.
std::vector<std::string> kept_typed_keys(const StoreHandle& store, std::string_view prefix);

// Tries the refused keeps once more and blocks until every keep handed in
// before the call is written, at most `limit`; whether they all were
// written. The quit road calls it, then `keep_unwritten_typed_beside`.
bool finish_keeping_typed(std::chrono::milliseconds limit);

// The quit's last keep of typed text: what the store refused, or has not
// written yet, goes into a file beside its database (store/kept_beside.h),
// one a database, which the next start hands back by `adopt_typed_kept_beside`.
// Fails, naming why and what, when a file cannot be written (a full disk):
// that text is lost. Blocking.
[[nodiscard]] base::Result<void> keep_unwritten_typed_beside();
// How many keeps the store has refused or not written yet: what
// `keep_unwritten_typed_beside` would have to keep now, and the size of it.
struct UnwrittenTyped {
    std::size_t forms = 0;
    std::size_t bytes = 0;
    // The forms' keys, so that a question can say which forms they are.
    std::vector<std::string> keys;
};
UnwrittenTyped unwritten_typed();

// At the start, before any form reads its keep: the typed text the last
// quit kept beside the database is the keeper's again (read back at once,
// written on its thread), and each file is removed once the store has
// every key it held. Blocking: the start's own.
void adopt_typed_kept_beside(const StoreHandle& store);

}  // namespace store

namespace store {

// One form's place in the keeping: what a form's model holds to keep its
// fields and to find them again when it is made.
struct TypedKeep {
    StoreHandle store;
    std::string key;

    void keep(TypedFields fields) const { keep_typed(store, key, std::move(fields)); }
    void forget() const { forget_typed(store, key); }
    TypedFields kept() const { return kept_typed(store, key); }
};

}  // namespace store
