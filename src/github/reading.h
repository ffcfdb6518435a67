#pragma once

// The one reader behind every GitHub record: a single pass over the reply's
// bytes (nlohmann's SAX events), straight into the record types, without a
// document tree. A record comes as an object (members by key, other keys
// skipped, a repeated key of its own refused) or as an array (members by
// position); no key is required. Every failure names the line and column
// where reading stopped.
//
// Records describe themselves with a `RecordShape` (their expected text,
// their keys and where each member goes); the kinds of member value are the
// `Kind`s below, found for a member's type by `kind_of<T>()`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace github::reading {

class Reader;

// One value that is not a container, as the reader met it.
struct Scalar {
    enum class Type { Null, Bool, Unsigned, Signed, Float, String };
    Type type = Type::Null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;
    std::string_view raw;         // a float's text as written
    std::string* text = nullptr;  // a string's decoded text; may be moved from
};

// How one kind of value is read into its place.
struct Kind {
    // What a refusal names as expected: "a string", "u64", "struct Issue".
    std::string_view expected;
    // Reads a scalar into the place; false refuses it (the reader words the
    // refusal unless the kind already did).
    bool (*scalar)(void* place, Scalar& value, Reader& reader);
    // Opens an object (true) or an array (false) into the place; false
    // refuses it.
    bool (*open)(void* place, bool object, Reader& reader);
};

// A record as the reader sees it.
struct RecordShape {
    std::string_view expected;
    std::span<const std::string_view> keys;
    // The place of member `index` and its kind.
    void* (*member)(void* record, std::size_t index, const Kind** kind);
};

// The reader's stack: drives the events into the places.
class Reader {
public:
    explicit Reader(void* root, const Kind& kind) : m_root(root), m_root_kind(&kind) {}

    // Refusals the kinds word themselves; each returns false.
    bool refuse_type(const Scalar& value, std::string_view expected);
    bool refuse_container(bool object, std::string_view expected);
    bool refuse(std::string message);

    // Called by the kinds that open containers.
    bool open_record(void* record, const RecordShape& shape, bool object);
    bool open_list(void* list, void* (*append)(void* list), const Kind& element);
    bool open_any(base::Json* place, bool object);

    // Reads the body; only white space may follow the value.
    [[nodiscard]] base::Result<void> run(std::string_view body);

    // The SAX interface nlohmann drives.
    bool null();
    bool boolean(bool value);
    bool number_integer(std::int64_t value);
    bool number_unsigned(std::uint64_t value);
    bool number_float(double value, const std::string& raw);
    bool string(std::string& value);
    bool binary(std::vector<std::uint8_t>&) { return refuse("binary values are not JSON"); }
    bool start_object(std::size_t);
    bool key(std::string& key);
    bool end_object();
    bool start_array(std::size_t);
    bool end_array();
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        return syntax_error(error.what());
    }

    // Where the lexer stands, for the message's line and column.
    const char** progress() { return &m_progress; }

private:
    struct Frame {
        enum class Type : std::uint8_t { Record, List, Skip, Any };
        Type type = Type::Record;
        bool object = false;
        void* place = nullptr;
        const RecordShape* shape = nullptr;
        const Kind* element = nullptr;
        void* (*append)(void*) = nullptr;
        std::uint64_t met = 0;
        std::size_t position = 0;
        // Record in object form: the member whose value comes next, or
        // skip_next for a key that names none.
        std::ptrdiff_t pending = -1;
        std::size_t skip_depth = 0;
    };
    static constexpr std::ptrdiff_t skip_next = -2;

    bool value(Scalar& value);
    bool open(bool object);
    bool close(bool object);
    bool deliver_any(base::Json value);
    bool syntax_error(std::string_view what);
    bool enter();
    std::string where() const;

    void* m_root;
    const Kind* m_root_kind;
    bool m_root_done = false;
    std::vector<Frame> m_frames;
    std::size_t m_depth = 0;
    // The containers of an any-kind value being built, and its next key.
    std::vector<base::Json*> m_any;
    std::string m_any_key;
    std::optional<std::string> m_error;
    std::string_view m_body;
    const char* m_progress = nullptr;
};

// The deepest that read records, lists and any-kind values may nest.
inline constexpr std::size_t max_depth = 127;

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
    using Element = T;
};

// Records specialise this with their shape.
template <class R>
const RecordShape& shape_of();

template <class R>
concept Record = requires {
    shape_of<R>();
}
&&std::is_class_v<R>;

const Kind& text_kind();
const Kind& optional_text_kind();
const Kind& count_kind();
const Kind& optional_count_kind();
const Kind& flag_kind();
const Kind& optional_flag_kind();
const Kind& optional_any_kind();

template <class R>
const Kind& record_kind() {
    static const Kind kind{
        shape_of<R>().expected,
        [](void*, Scalar& value, Reader& reader) { return reader.refuse_type(value, shape_of<R>().expected); },
        [](void* place, bool object, Reader& reader) { return reader.open_record(place, shape_of<R>(), object); }};
    return kind;
}

template <class T>
const Kind& kind_of();

template <class T>
const Kind& list_kind() {
    static const Kind kind{"a sequence",
                           [](void*, Scalar& value, Reader& reader) { return reader.refuse_type(value, "a sequence"); },
                           [](void* place, bool object, Reader& reader) {
                               if (object) return reader.refuse_container(true, "a sequence");
                               return reader.open_list(
                                   place,
                                   [](void* list) -> void* {
                                       auto& items = *static_cast<std::vector<T>*>(list);
                                       return &items.emplace_back();
                                   },
                                   kind_of<T>());
                           }};
    return kind;
}

template <class T>
const Kind& kind_of() {
    if constexpr (std::is_same_v<T, std::string>)
        return text_kind();
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        return optional_text_kind();
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return count_kind();
    else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>)
        return optional_count_kind();
    else if constexpr (std::is_same_v<T, bool>)
        return flag_kind();
    else if constexpr (std::is_same_v<T, std::optional<bool>>)
        return optional_flag_kind();
    else if constexpr (std::is_same_v<T, std::optional<base::Json>>)
        return optional_any_kind();
    else if constexpr (IsVector<T>::value)
        return list_kind<typename IsVector<T>::Element>();
    else
        return record_kind<T>();
}

// A member that GitHub sends as null where the record has no "none" (an
// account that was deleted, a check run without an app): null leaves the
// member at its empty value, anything else reads by the member's own kind.
template <class T>
const Kind& null_as_empty_kind() {
    static const Kind kind{
        kind_of<T>().expected,
        [](void* place, Scalar& value, Reader& reader) {
            if (value.type == Scalar::Type::Null) return true;
            return kind_of<T>().scalar(place, value, reader);
        },
        [](void* place, bool object, Reader& reader) { return kind_of<T>().open(place, object, reader); }};
    return kind;
}

// The place of a member, for a shape's `member` function.
template <class T>
void* place(T& member, const Kind** kind) {
    *kind = &kind_of<T>();
    return &member;
}
template <class T>
void* nullable_place(T& member, const Kind** kind) {
    *kind = &null_as_empty_kind<T>();
    return &member;
}

// Reads one body as T (a record, a list of records, or any kind above).
[[nodiscard]] base::Result<void> read_into(std::string_view body, void* place, const Kind& kind);

}  // namespace github::reading

namespace github {

// The body read as one T; only white space may follow the value.
template <class T>
[[nodiscard]] base::Result<T> read_record(std::string_view body) {
    T value{};
    QM_TRY(reading::read_into(body, &value, reading::kind_of<T>()));
    return value;
}

}  // namespace github
