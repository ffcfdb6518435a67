#pragma once

// Shared vocabulary of the agent-protocol records: the error kind, shared ids,
// three-state values and the view of a record's members that every reader takes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "base/record_reading.h"

namespace acp {

using base::Json;
template <typename T = void>
using Result = base::Result<T>;

enum class ProtocolErrorKind {
    // A value from the agent does not have the shape of the record.
    Read = 1,
    // A record cannot be written (a path that is not valid UTF-8).
    Write,
};
constexpr std::string_view error_domain(ProtocolErrorKind) { return "acp"; }

// An id that the agent chose (session, tool call, mode, option). Records that
// refer to the same id share one immutable text instead of copying it.
class SharedText {
public:
    SharedText() : m_text(empty()) {}
    SharedText(std::string text) : m_text(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(std::string_view text) : SharedText(std::string(text)) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    const std::string& str() const { return *m_text; }
    std::string_view view() const { return *m_text; }
    operator std::string_view() const { return *m_text; }
    bool empty_text() const { return m_text->empty(); }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.m_text == b.m_text || *a.m_text == *b.m_text;
    }
    friend bool operator==(const SharedText& a, std::string_view b) { return *a.m_text == b; }
    friend bool operator==(const SharedText& a, const char* b) { return *a.m_text == b; }

private:
    static const std::shared_ptr<const std::string>& empty();
    std::shared_ptr<const std::string> m_text;
};

// The longest a text an agent sends as one line (a title, a step of a plan, a
// name, a description) is kept, and the longest a text of a call's content or
// a side of a diff is; past them the text is cut with a note of what was left
// out. A path is never cut: a longer one is not read.
inline constexpr std::size_t max_line_text = 4096;
inline constexpr std::size_t max_content_text = std::size_t{1} << 20;
inline constexpr std::size_t max_path_text = 4096;

// The "_meta" member of a record: a JSON object kept as received, or nothing.
using Meta = std::optional<Json>;

// A value that a later message may clear: not given at all, given as JSON
// null, or given with a value. Writing keeps the difference: not given leaves
// the member out, null writes null.
template <typename T>
class ThreeState {
public:
    enum class State : std::uint8_t { NotGiven, Null, Value };

    ThreeState() = default;
    ThreeState(T value) : m_state(State::Value), m_value(std::move(value)) {}
    static ThreeState not_given() { return {}; }
    static ThreeState null() {
        ThreeState s;
        s.m_state = State::Null;
        return s;
    }

    State state() const { return m_state; }
    bool is_given() const { return m_state != State::NotGiven; }
    bool is_null() const { return m_state == State::Null; }
    bool has_value() const { return m_state == State::Value; }
    // Only meaningful when has_value(); otherwise a default value.
    const T& value() const { return m_value; }
    T& value() { return m_value; }

    friend bool operator==(const ThreeState&, const ThreeState&) = default;

private:
    State m_state = State::NotGiven;
    T m_value{};
};

// The members of a record as its reader sees them (object or array form).
using Members = base::RecordMembers;

}  // namespace acp
