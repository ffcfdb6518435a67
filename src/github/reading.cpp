/*
 * Turns nlohmann's parse events into writes straight into objects the caller owns. Scalar events
 * go through value and opening brackets through open; both ask the top frame for the place and
 * Kind of what comes next and let that Kind write or refuse it. Container kinds call back into the
 * reader to push a frame, which close later removes. In an object, key must come first, because it
 * records which member the next value belongs to. A refusal returns false, which stops the parser,
 * and run joins the first stored message with the last byte position.
 */
#include "github/reading.h"

#include <iterator>

#include <fmt/format.h>

#include "base/record_words.h"

namespace github::reading {
namespace {

// Walks the body for the lexer and leaves where it stands, so that a refusal
// in the middle of a value can name its line and column.
struct TrackingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    // Points at the reader's own m_progress. The parser works on copies of the iterator, and this
    // shared target lets whichever copy moves report its position.
    const char** progress = nullptr;

    reference operator*() const { return *at; }
    TrackingIterator& operator++() {
        ++at;
        *progress = at;
        return *this;
    }
    // Steps through the prefix form, so that progress is updated here too.
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    // Compares positions only; this is how the parser finds the end of the body.
    friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) { return a.at == b.at; }
};

std::string found_text(const Scalar& value) {
    switch (value.type) {
        case Scalar::Type::Null:
            return "null";
        case Scalar::Type::Bool:
            return fmt::format("boolean `{}`", value.boolean ? "true" : "false");
        case Scalar::Type::Unsigned:
            return fmt::format("integer `{}`", value.unsigned_value);
        case Scalar::Type::Signed:
            return fmt::format("integer `{}`", value.signed_value);
        case Scalar::Type::Float:
            // Uses the text as written, so 1.50 is reported as 1.50 and not as a reformatted
            // double.
            return fmt::format("floating point `{}`", value.raw);
        case Scalar::Type::String:
            // Going through Json adds the quotes and escapes. The text is copied, so a kind that
            // refuses a string must not have moved from it before.
            return fmt::format("string {}", base::to_json_text(base::Json(*value.text)));
    }
    return "a value";
}

}  // namespace

// The first message wins. A kind may word its own refusal and return false, and the general
// refusal that value or open then adds has no effect.
bool Reader::refuse(std::string message) {
    if (!m_error) m_error = std::move(message);
    return false;
}

bool Reader::refuse_type(const Scalar& value, std::string_view expected) {
    // The parser reports an integer as signed only when it has a minus sign. For a u64 that is the
    // right type with an impossible value, so -5 is worded as an invalid value and not as an
    // invalid type.
    if (value.type == Scalar::Type::Signed && expected == "u64")
        return refuse(base::record_words::invalid_value(found_text(value), "u64"));
    return refuse(base::record_words::invalid_type(found_text(value), expected));
}

bool Reader::refuse_container(bool object, std::string_view expected) {
    return refuse(base::record_words::invalid_type(object ? "map" : "sequence", expected));
}

// Counts one level for each record, list or any-kind container. With max_depth at 127, the 127th
// nested container is still accepted and the 128th is refused. Each success must be matched by one
// decrement in close.
bool Reader::enter() {
    if (m_depth >= max_depth) return refuse("recursion limit exceeded");
    ++m_depth;
    return true;
}

// Stores pointers only, so the record and its shape must stay where they are until the frame is
// closed.
bool Reader::open_record(void* record, const RecordShape& shape, bool object) {
    if (!enter()) return false;
    Frame frame;
    frame.type = Frame::Type::Record;
    frame.object = object;
    frame.place = record;
    // The shape's keys also set the limit for the array form, which value and open check against
    // position.
    frame.shape = &shape;
    m_frames.push_back(frame);
    return true;
}

// append adds an empty element and returns its address. Growth may move earlier elements, but by
// then they are complete and no frame points at them.
bool Reader::open_list(void* list, void* (*append)(void*), const Kind& element) {
    if (!enter()) return false;
    Frame frame;
    frame.type = Frame::Type::List;
    frame.place = list;
    frame.append = append;
    frame.element = &element;
    m_frames.push_back(frame);
    return true;
}

// Starts a free-form value. Containers nested inside it get no frame of their own: a single Any
// frame stays on top while m_any tracks the nesting.
bool Reader::open_any(base::Json* place, bool object) {
    if (!enter()) return false;
    *place = object ? base::Json::object() : base::Json::array();
    Frame frame;
    frame.type = Frame::Type::Any;
    frame.place = place;
    m_frames.push_back(frame);
    m_any.push_back(place);
    return true;
}

bool Reader::deliver_any(base::Json value) {
    base::Json& container = *m_any.back();
    if (container.is_object()) {
        // Assignment means that a repeated key keeps its last value: {"a":1,"a":2} ends with 2.
        // Records refuse the same thing in key.
        container[m_any_key] = std::move(value);
    } else {
        container.push_back(std::move(value));
    }
    return true;
}

// Finds where the next value goes; false when it goes nowhere (skipped) or
// was refused. `object` tells an opening container (true/false) from a
// scalar (none).
bool Reader::value(Scalar& scalar) {
    // place and kind are set together by the branches below; a branch that has no place for the
    // value returns early.
    void* place = nullptr;
    const Kind* kind = nullptr;
    if (m_frames.empty()) {
        if (m_root_done) return refuse("trailing characters");
        // Set before the value is read, so a second value at the top level is refused even if the
        // first was a plain scalar.
        m_root_done = true;
        place = m_root;
        kind = m_root_kind;
    } else {
        Frame& top = m_frames.back();
        switch (top.type) {
            case Frame::Type::Skip:
                return true;
            case Frame::Type::Any:
                switch (scalar.type) {
                    case Scalar::Type::Null:
                        return deliver_any(nullptr);
                    case Scalar::Type::Bool:
                        return deliver_any(scalar.boolean);
                    case Scalar::Type::Unsigned:
                        return deliver_any(scalar.unsigned_value);
                    case Scalar::Type::Signed:
                        return deliver_any(scalar.signed_value);
                    case Scalar::Type::Float:
                        return deliver_any(scalar.float_value);
                    case Scalar::Type::String:
                        // Moves the text out of the parser's buffer, which is allowed because this
                        // event is its last use.
                        return deliver_any(std::move(*scalar.text));
                }
                return true;
            case Frame::Type::List:
                // The element exists before its value is checked, so a refused value leaves an
                // empty element at the end of the list.
                place = top.append(top.place);
                kind = top.element;
                break;
            case Frame::Type::Record:
                if (top.object) {
                    const std::ptrdiff_t index = top.pending;
                    top.pending = -1;
                    // Must come before the cast below, since skip_next is negative and would
                    // become a huge index. A skipped scalar is complete at once and needs no
                    // frame.
                    if (index == skip_next) return true;
                    place = top.shape->member(top.place, static_cast<std::size_t>(index), &kind);
                } else {
                    // In array form the position picks the member. With 3 keys, positions 0 to 2
                    // are filled and a fourth value is refused as length 4; a shorter array leaves
                    // the remaining members as they were.
                    if (top.position >= top.shape->keys.size())
                        return refuse(base::record_words::invalid_length(
                            top.position + 1,
                            fmt::format("{} with {} elements", top.shape->expected, top.shape->keys.size())));
                    place = top.shape->member(top.place, top.position++, &kind);
                }
                break;
        }
    }
    if (!kind->scalar(place, scalar, *this)) return refuse_type(scalar, kind->expected);
    return true;
}

// The counterpart of value for containers. It picks the place by the same rules, but what it
// accepts stays open until the matching close.
bool Reader::open(bool object) {
    void* place = nullptr;
    const Kind* kind = nullptr;
    if (m_frames.empty()) {
        if (m_root_done) return refuse("trailing characters");
        m_root_done = true;
        place = m_root;
        kind = m_root_kind;
    } else {
        Frame& top = m_frames.back();
        switch (top.type) {
            case Frame::Type::Skip:
                // Everything inside a skipped value is only counted, so one frame is enough
                // however deep it nests.
                ++top.skip_depth;
                return true;
            case Frame::Type::Any: {
                // Containers inside a free-form value count toward the same limit as records and
                // lists.
                if (!enter()) return false;
                base::Json& container = *m_any.back();
                base::Json fresh = object ? base::Json::object() : base::Json::array();
                base::Json* inner = nullptr;
                if (container.is_object()) {
                    // The address of the stored element is needed, not that of fresh, which has
                    // been moved from. It stays valid because nothing is added to the outer
                    // container while the inner one is open.
                    inner = &(container[m_any_key] = std::move(fresh));
                } else {
                    container.push_back(std::move(fresh));
                    inner = &container.back();
                }
                m_any.push_back(inner);
                return true;
            }
            case Frame::Type::List:
                place = top.append(top.place);
                kind = top.element;
                break;
            case Frame::Type::Record:
                if (top.object) {
                    const std::ptrdiff_t index = top.pending;
                    top.pending = -1;
                    if (index == skip_next) {
                        // Skipped containers do not call enter, so they are not counted in m_depth
                        // and close must not lower it for them.
                        Frame skip;
                        skip.type = Frame::Type::Skip;
                        skip.skip_depth = 1;
                        m_frames.push_back(skip);
                        return true;
                    }
                    place = top.shape->member(top.place, static_cast<std::size_t>(index), &kind);
                } else {
                    if (top.position >= top.shape->keys.size())
                        return refuse(base::record_words::invalid_length(
                            top.position + 1,
                            fmt::format("{} with {} elements", top.shape->expected, top.shape->keys.size())));
                    place = top.shape->member(top.place, top.position++, &kind);
                }
                break;
        }
    }
    // The kind may push a frame and so move the vector's storage; top must not be used after this
    // call.
    if (!kind->open(place, object, *this)) return refuse_container(object, kind->expected);
    return true;
}

// The bracket's type is ignored because the parser has already matched it with its opening.
bool Reader::close(bool) {
    if (m_frames.empty()) return refuse("unbalanced brackets");
    Frame& top = m_frames.back();
    switch (top.type) {
        case Frame::Type::Skip:
            // For a skipped {"a":[1]} the count goes 1, 2, 1, 0, and the frame leaves with the
            // outer brace.
            if (--top.skip_depth == 0) m_frames.pop_back();
            return true;
        case Frame::Type::Any:
            m_any.pop_back();
            --m_depth;
            // The Any frame stays until the outermost container closes. For {"a":[1]} the array's
            // end leaves one entry in m_any, and the object's end empties it and removes the
            // frame.
            if (m_any.empty()) m_frames.pop_back();
            return true;
        case Frame::Type::List:
        case Frame::Type::Record:
            m_frames.pop_back();
            --m_depth;
            return true;
    }
    return true;
}

bool Reader::null() {
    Scalar s;
    s.type = Scalar::Type::Null;
    return value(s);
}
bool Reader::boolean(bool v) {
    Scalar s;
    s.type = Scalar::Type::Bool;
    s.boolean = v;
    return value(s);
}
bool Reader::number_integer(std::int64_t v) {
    Scalar s;
    s.type = Scalar::Type::Signed;
    s.signed_value = v;
    return value(s);
}
bool Reader::number_unsigned(std::uint64_t v) {
    Scalar s;
    s.type = Scalar::Type::Unsigned;
    s.unsigned_value = v;
    return value(s);
}
// Integers too large for 64 bits also arrive here, so 18446744073709551616 is refused by a u64
// member as a floating point value.
bool Reader::number_float(double v, const std::string& raw) {
    Scalar s;
    s.type = Scalar::Type::Float;
    s.float_value = v;
    // Only a view of the parser's text, valid during this event; a kind that wants to keep it must
    // copy it.
    s.raw = raw;
    return value(s);
}
bool Reader::string(std::string& v) {
    Scalar s;
    s.type = Scalar::Type::String;
    s.text = &v;
    return value(s);
}
bool Reader::start_object(std::size_t) { return open(true); }
bool Reader::start_array(std::size_t) { return open(false); }
bool Reader::end_object() { return close(true); }
bool Reader::end_array() { return close(false); }

// Stores no value, only where the next one goes. value or open uses that up before another key of
// the same object can arrive.
bool Reader::key(std::string& key) {
    if (m_frames.empty()) return true;
    Frame& top = m_frames.back();
    switch (top.type) {
        case Frame::Type::Skip:
            return true;
        case Frame::Type::Any:
            // One key is enough for all nesting levels, because open stores an inner container
            // under its key before the keys inside it arrive.
            m_any_key = std::move(key);
            return true;
        case Frame::Type::List:
            return true;
        case Frame::Type::Record: {
            const auto& keys = top.shape->keys;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (keys[i].size() == key.size() && keys[i] == key) {
                    // Tests bit i of met, which has 64 bits, so a shape can have at most 64 keys.
                    // For a key at index 1 the bit is binary 10, and meeting that key again finds
                    // it set.
                    if (top.met >> i & 1u) return refuse(base::record_words::duplicate_field(key));
                    top.met |= std::uint64_t{1} << i;
                    top.pending = static_cast<std::ptrdiff_t>(i);
                    return true;
                }
            }
            // Unknown keys leave no mark in met, so they may repeat freely.
            top.pending = skip_next;
            return true;
        }
    }
    return true;
}

bool Reader::syntax_error(std::string_view what) {
    // nlohmann words it "[json.exception.parse_error.101] parse error at
    // line 1, column 5: syntax error while parsing value - <detail>"; the
    // place is added again below, in the same words as every refusal.
    std::string_view detail = what;
    // Cuts at the first ": ", which ends the position part; later colons belong to the detail and
    // are kept.
    if (auto at = detail.find(": "); at != std::string_view::npos) detail.remove_prefix(at + 2);
    // Checked first because a complete root value means that whatever the parser dislikes comes
    // after it, as the x in "{} x".
    if (m_root_done && m_frames.empty()) return refuse("trailing characters");
    // An empty body ends up here too, as does one cut off between tokens.
    if (detail.find("unexpected end of input") != std::string_view::npos) return refuse("EOF while parsing a value");
    return refuse(std::string(detail));
}

// Computed only on failure, by walking the body again up to the last byte taken, so normal reading
// pays nothing for line counting.
std::string Reader::where() const {
    const char* begin = m_body.data();
    const char* stop = m_progress ? m_progress : begin;
    std::size_t line = 1;
    const char* line_start = begin;
    for (const char* p = begin; p < stop; ++p) {
        if (*p == '\n') {
            ++line;
            line_start = p + 1;
        }
    }
    return fmt::format("line {} column {}", line, static_cast<std::size_t>(stop - line_start));
}

// Meant for one call per Reader, since m_root_done and the stored error are not reset. The body
// must stay alive during the call, and the root may be partly filled when it fails.
base::Result<void> Reader::run(std::string_view body) {
    m_body = body;
    m_progress = body.data();
    m_frames.reserve(16);
    TrackingIterator first{body.data(), &m_progress};
    TrackingIterator last{body.data() + body.size(), &m_progress};
    // The last two arguments demand that the whole input is used up and that comments are errors.
    const bool ok = nlohmann::json::sax_parse(first, last, this, nlohmann::json::input_format_t::json, true, false);
    if (!ok || m_error) {
        const std::string message = m_error.value_or("the reply is not JSON");
        return base::fail(fmt::format("{} at {}", message, where()));
    }
    return {};
}

namespace {

// place is untyped, so the cast is right only if the kind was chosen for the member's real type;
// kind_of makes that match.
bool read_text(void* place, Scalar& value, Reader&) {
    if (value.type != Scalar::Type::String) return false;
    *static_cast<std::string*>(place) = std::move(*value.text);
    return true;
}
// Shared by the kinds that hold a single scalar. Returning false without a message lets open word
// the refusal with the kind's expected text.
bool refuse_open(void*, bool, Reader&) { return false; }

}  // namespace

// The static local gives the kind one lasting address, which matters because the reader and its
// frames keep pointers to kinds. The other kinds below do the same.
const Kind& text_kind() {
    static const Kind kind{"a string", read_text, refuse_open};
    return kind;
}

const Kind& optional_text_kind() {
    static const Kind kind{"a string",
                           [](void* place, Scalar& value, Reader&) {
                               auto& out = *static_cast<std::optional<std::string>*>(place);
                               // Null clears the member, so afterwards it looks the same as a key
                               // that was missing.
                               if (value.type == Scalar::Type::Null) {
                                   out.reset();
                                   return true;
                               }
                               if (value.type != Scalar::Type::String) return false;
                               out = std::move(*value.text);
                               return true;
                           },
                           refuse_open};
    return kind;
}

const Kind& count_kind() {
    static const Kind kind{"u64",
                           [](void* place, Scalar& value, Reader&) {
                               // Accepts only what the parser calls unsigned: 3 passes, while -3
                               // and 3.0 are refused.
                               if (value.type != Scalar::Type::Unsigned) return false;
                               *static_cast<std::uint64_t*>(place) = value.unsigned_value;
                               return true;
                           },
                           refuse_open};
    return kind;
}

const Kind& optional_count_kind() {
    static const Kind kind{"u64",
                           [](void* place, Scalar& value, Reader&) {
                               auto& out = *static_cast<std::optional<std::uint64_t>*>(place);
                               if (value.type == Scalar::Type::Null) {
                                   out.reset();
                                   return true;
                               }
                               if (value.type != Scalar::Type::Unsigned) return false;
                               out = value.unsigned_value;
                               return true;
                           },
                           refuse_open};
    return kind;
}

const Kind& flag_kind() {
    static const Kind kind{"a boolean",
                           [](void* place, Scalar& value, Reader&) {
                               if (value.type != Scalar::Type::Bool) return false;
                               *static_cast<bool*>(place) = value.boolean;
                               return true;
                           },
                           refuse_open};
    return kind;
}

const Kind& optional_flag_kind() {
    static const Kind kind{"a boolean",
                           [](void* place, Scalar& value, Reader&) {
                               auto& out = *static_cast<std::optional<bool>*>(place);
                               if (value.type == Scalar::Type::Null) {
                                   out.reset();
                                   return true;
                               }
                               if (value.type != Scalar::Type::Bool) return false;
                               out = value.boolean;
                               return true;
                           },
                           refuse_open};
    return kind;
}

const Kind& optional_any_kind() {
    static const Kind kind{"any value",
                           [](void* place, Scalar& value, Reader&) {
                               auto& out = *static_cast<std::optional<base::Json>*>(place);
                               switch (value.type) {
                                   case Scalar::Type::Null:
                                       // A null in place of the whole value gives an empty
                                       // optional, whereas nulls inside an array or object are
                                       // kept as JSON nulls by deliver_any.
                                       out.reset();
                                       break;
                                   case Scalar::Type::Bool:
                                       out = base::Json(value.boolean);
                                       break;
                                   case Scalar::Type::Unsigned:
                                       out = base::Json(value.unsigned_value);
                                       break;
                                   case Scalar::Type::Signed:
                                       out = base::Json(value.signed_value);
                                       break;
                                   case Scalar::Type::Float:
                                       out = base::Json(value.float_value);
                                       break;
                                   case Scalar::Type::String:
                                       out = base::Json(std::move(*value.text));
                                       break;
                               }
                               return true;
                           },
                           [](void* place, bool object, Reader& reader) {
                               auto& out = *static_cast<std::optional<base::Json>*>(place);
                               // The Json must exist before open_any, which keeps its address and
                               // builds the value in place.
                               out.emplace();
                               return reader.open_any(&*out, object);
                           }};
    return kind;
}

// The kind must match the object behind place, which nothing here can check; read_record takes
// both from the same T.
base::Result<void> read_into(std::string_view body, void* place, const Kind& kind) {
    Reader reader(place, kind);
    return reader.run(body);
}

}  // namespace github::reading
