/*
 * Runs the forwarding functions against the installed libraries. The first test looks at the
 * process's mapped files before and after a call, then uses libyaml, libvterm and libcrypto for
 * real work to show that arguments, results and caller-owned structures pass through intact. The
 * second opens a file that does not exist and checks the error's text. Libraries stay mapped, so
 * the checks for absence hold only while nothing earlier in the process has used them.
 */
#include <gtest/gtest.h>

#include <string>

#include <openssl/evp.h>
#include <vterm.h>
#include <yaml.h>

#include "lazy_libs/library.h"
#include "test_support/mapped_files.h"

namespace {

// One process: a library is mapped by the first call and stays.
TEST(LazyLibraries, open_at_the_first_call_and_pass_calls_through) {
    // These have to precede every call below. A direct link to one of the libraries would map it
    // at start and fail here.
    EXPECT_EQ(qm_test::mapped_files().find("libyaml"), std::string::npos);
    EXPECT_EQ(qm_test::mapped_files().find("libvterm"), std::string::npos);
    EXPECT_EQ(qm_test::mapped_files().find("libcrypto"), std::string::npos);

    // A call by the function's own name opens the library without load(),
    // and a structure the caller owns is filled through it.
    yaml_parser_t parser;
    ASSERT_EQ(yaml_parser_initialize(&parser), 1);
    const std::string text = "key: value";
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_event_t event;
    ASSERT_EQ(yaml_parser_parse(&parser, &event), 1);
    // The parser announces the stream before any content, so the first event is not yet the
    // mapping.
    EXPECT_EQ(event.type, YAML_STREAM_START_EVENT);
    yaml_event_delete(&event);
    yaml_parser_delete(&parser);
    EXPECT_NE(qm_test::mapped_files().find("libyaml"), std::string::npos);

    ASSERT_TRUE(lazy_libs::load(lazy_libs::Library::Vterm));
    VTerm* term = vterm_new(3, 7);
    ASSERT_NE(term, nullptr);
    vterm_set_utf8(term, 1);
    VTermScreen* screen = vterm_obtain_screen(term);
    ASSERT_NE(screen, nullptr);
    // The screen has to be reset before input is written to it.
    vterm_screen_reset(screen, 1);
    vterm_input_write(term, "hi", 2);
    VTermScreenCell cell;
    // Positions are row, then column, from 0: "hi" puts h at column 0 and i at column 1.
    ASSERT_EQ(vterm_screen_get_cell(screen, VTermPos{0, 1}, &cell), 1);
    EXPECT_EQ(cell.chars[0], U'i');
    vterm_free(term);

    // Every library the program opens so is there on a system it builds on.
    for (auto library : {lazy_libs::Library::Crypto, lazy_libs::Library::Gio, lazy_libs::Library::Markdown,
                         lazy_libs::Library::Yaml, lazy_libs::Library::Gif, lazy_libs::Library::Jpeg,
                         lazy_libs::Library::Webp, lazy_libs::Library::QrCode, lazy_libs::Library::Vterm})
        EXPECT_TRUE(lazy_libs::load(library)) << lazy_libs::load(library).error().message();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, digest, &length, EVP_sha256(), nullptr), 1);
    // A SHA-256 digest is 32 bytes, and that of "abc" begins with ba.
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(digest[0], 0xba);
}

TEST(LazyLibraries, a_missing_library_is_a_sentence_that_names_it) {
    // Calls open_file() directly, because load() accepts only the listed libraries.
    auto opened = lazy_libs::detail::open_file("libquillmarch-missing.so.0", "test");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is(lazy_libs::LazyLibsErrorKind::NotLoaded));
    // The file name appears twice: once from our sentence and once at the head of the loader's
    // reason. The rest of the reason varies by system, so only the start and end are compared.
    EXPECT_TRUE(opened.error().message().starts_with(
        "The test library libquillmarch-missing.so.0 could not be loaded (libquillmarch-missing.so.0: "))
        << opened.error().message();
    EXPECT_TRUE(opened.error().message().ends_with(").")) << opened.error().message();
}

}  // namespace
