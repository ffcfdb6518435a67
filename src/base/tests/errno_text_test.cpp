/*
 * Checks the words given for an errno value, and that an error built from one keeps the caller's
 * context as its message with those words as the cause, with or without a kind.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "base/errno_text.h"

namespace {

enum class ProbeKind { Io };
constexpr std::string_view error_domain(ProbeKind) { return "probe"; }

TEST(ErrnoText, gives_the_c_library_words_for_known_zero_and_unknown_numbers) {
    // Zero and numbers without a meaning must still give text; the expected words are glibc's.
    const struct {
        int code;
        std::string_view text;
    } cases[] = {
        {ENOENT, "No such file or directory"},
        {ENOSPC, "No space left on device"},
        {0, "Success"},
        {123456, "Unknown error 123456"},
        {-5, "Unknown error -5"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::errno_text(c.code), c.text) << c.code;
}

TEST(ErrnoText, an_errno_error_is_the_context_with_the_words_as_its_cause) {
    const base::Error plain = base::errno_error("The file a could not be read.", EACCES);
    // The context's full stop moves to the end of the joined sentence.
    EXPECT_EQ(plain.with_causes(), "The file a could not be read: Permission denied.");

    const base::Error kinded = base::errno_error(ProbeKind::Io, "copying the index", EIO);
    EXPECT_TRUE(kinded.is(ProbeKind::Io));
    EXPECT_EQ(kinded.message(), "copying the index");
    EXPECT_EQ(kinded.causes(), std::vector<std::string>{"Input/output error"});
}

}  // namespace
