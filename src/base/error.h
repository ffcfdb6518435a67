#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace base {

// What kind of failure an error is, for callers that branch on it. Each
// component defines its own enum of kinds; the domain tells them apart.
struct ErrorKind {
    std::string_view domain;
    int code = 0;
    friend bool operator==(const ErrorKind&, const ErrorKind&) = default;
};

template <typename E>
concept ComponentErrorKind = std::is_enum_v<E> && requires(E e) {
    { error_domain(e) } -> std::convertible_to<std::string_view>;
};

// A failure as a value: a whole-sentence message and the chain of causes that
// led to it, outermost first. Errors are turned into text only at the edge.
class Error {
public:
    Error() = default;
    explicit Error(std::string message) : m_messages{std::move(message)} {}
    template <ComponentErrorKind E>
    Error(E kind, std::string message)
        : m_messages{std::move(message)}, m_kind{error_domain(kind), static_cast<int>(kind)} {}

    const std::string& message() const { return m_messages.front(); }
    // The causes in order, nearest first; the message itself is not included.
    std::vector<std::string> causes() const { return {m_messages.begin() + 1, m_messages.end()}; }

    // Wraps this error as the cause of a new, outer message.
    [[nodiscard]] Error context(std::string outer) && {
        m_messages.insert(m_messages.begin(), std::move(outer));
        return std::move(*this);
    }
    [[nodiscard]] Error context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

    // Appends a cause after the existing chain.
    [[nodiscard]] Error with_cause(const Error& cause) && {
        m_messages.insert(m_messages.end(), cause.m_messages.begin(), cause.m_messages.end());
        return std::move(*this);
    }

    ErrorKind kind() const { return m_kind; }
    template <ComponentErrorKind E>
    bool is(E kind) const {
        return m_kind == ErrorKind{error_domain(kind), static_cast<int>(kind)};
    }
    template <ComponentErrorKind E>
    [[nodiscard]] Error with_kind(E kind) && {
        m_kind = {error_domain(kind), static_cast<int>(kind)};
        return std::move(*this);
    }

    // The message followed, for every cause in order, by ": " and its message.
    std::string with_causes() const;

private:
    std::vector<std::string> m_messages{std::string()};
    ErrorKind m_kind{};
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
template <ComponentErrorKind E>
std::unexpected<Error> fail(E kind, std::string message) {
    return std::unexpected(Error(kind, std::move(message)));
}

// g++ 12 lacks the monadic members of std::expected; these fill the gap.
template <typename T>
Result<T> with_context(Result<T>&& result, std::string outer) {
    if (result) return std::move(result);
    return std::unexpected(std::move(result).error().context(std::move(outer)));
}

}  // namespace base

// Early return of the error of a Result; evaluates to its value.
#define QM_TRY(expr)                                                                    \
    ({                                                                                  \
        auto&& qm_try_result_ = (expr);                                                 \
        if (!qm_try_result_) return std::unexpected(std::move(qm_try_result_).error()); \
        std::move(qm_try_result_).value();                                              \
    })

// Like QM_TRY, but wraps the error in an outer message first.
#define QM_TRY_CONTEXT(expr, outer)                                                                    \
    ({                                                                                                 \
        auto&& qm_try_result_ = (expr);                                                                \
        if (!qm_try_result_) return std::unexpected(std::move(qm_try_result_).error().context(outer)); \
        std::move(qm_try_result_).value();                                                             \
    })

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
    auto format(const base::Error& e, format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.with_causes(), ctx);
    }
};
