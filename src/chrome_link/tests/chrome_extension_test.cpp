/*
 * Checks the extension's files as the program holds them in memory, and the writing of them to a
 * folder. The tests take the files from `browser::extension_files()` and compare them with the id
 * constant, with rules for text files, or with what `write_chrome_extension` leaves on disk. The
 * last test, built where QM_NODE_PROGRAM is defined, writes one large message as frames, gathers
 * the JSON of those frames in an array and hands it to a node test together with the whole text.
 */
#include <sys/stat.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/json.h"
#include "chrome_link/chrome_extension.h"
#include "chrome_link/chrome_host.h"
#include "chrome_link/extension_id.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison, not as an exception.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const browser::ExtensionFile& file_named(std::string_view path) {
    for (const auto& file : browser::extension_files())
        if (file.path == path) return file;
    // The failure is recorded but the test goes on, so a reference must still be returned; the
    // first file serves, which relies on the list not being empty.
    ADD_FAILURE() << "no file " << path;
    return browser::extension_files().front();
}

TEST(ChromeExtension, manifest_key_gives_the_id_the_host_allows) {
    auto manifest = base::parse_json(file_named("manifest.json").bytes);
    ASSERT_TRUE(manifest);
    auto key = base::json_string(*manifest, "key");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 392u);
    QByteArray der = QByteArray::fromBase64(QByteArray::fromStdString(*key));
    // An extension's id comes from the first 32 hex digits of the SHA-256 of its public key, that
    // is from 16 of the hash's 32 bytes.
    QByteArray hex = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().left(32);
    std::string id;
    // Each hex digit becomes a letter from a to p: '3' gives 'a' + 3 = 'd', and 'c' gives 'a' + 12
    // = 'm'.
    for (char digit : hex) id += static_cast<char>('a' + (digit <= '9' ? digit - '0' : digit - 'a' + 10));
    EXPECT_EQ(id, browser::chrome_extension_id);
    EXPECT_EQ(browser::allowed_origin(), "chrome-extension://" + id + "/");
    EXPECT_EQ((*manifest)["version"], "0.8.2");
    EXPECT_EQ((*manifest)["background"]["type"], "module");
}

TEST(ChromeExtension, text_files_have_line_feeds_only_and_end_with_one) {
    EXPECT_EQ(browser::extension_files().size(), 22u);
    for (const auto& file : browser::extension_files()) {
        if (file.path.ends_with(".png")) {
            // PNG files skip the text checks: their standard signature itself holds a carriage
            // return.
            EXPECT_TRUE(file.bytes.starts_with("\x89PNG")) << file.path;
            continue;
        }
        EXPECT_EQ(file.bytes.find('\r'), std::string_view::npos) << file.path;
        EXPECT_TRUE(file.bytes.ends_with('\n')) << file.path;
    }
}

TEST(ChromeExtension, writes_only_what_differs_and_removes_earlier_versions_files) {
    qm_test::TempDir dir;
    const fs::path folder = dir.path() / "chrome-extension";
    dir.write("chrome-extension/sidepanel.html", "old");
    dir.write("chrome-extension/page/buttons.js", "old");
    dir.write("chrome-extension/notes.txt", "the user's own");
    auto written = browser::write_chrome_extension(folder);
    ASSERT_TRUE(written) << written.error().with_causes();
    EXPECT_EQ(*written, folder);
    for (const auto& file : browser::extension_files()) EXPECT_EQ(read(folder / file.path), file.bytes) << file.path;
    EXPECT_FALSE(fs::exists(folder / "sidepanel.html"));
    EXPECT_FALSE(fs::exists(folder / "page/buttons.js"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));

    // A file left as shipped keeps its time; an edited one is put back.
    const fs::path kept = folder / "lib/link.js";
    const fs::path edited = folder / "popup.js";
    // The time is set an hour back so that a rewrite, which would stamp the current time, can't
    // pass for an untouched file.
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(kept, old_time);
    std::ofstream(edited, std::ios::binary) << "changed";
    ASSERT_TRUE(browser::write_chrome_extension(folder));
    EXPECT_EQ(fs::last_write_time(kept), old_time);
    EXPECT_EQ(read(edited), file_named("popup.js").bytes);

    // A file in the way of a folder stops the write there, naming the path.
    fs::remove_all(folder / "page");
    std::ofstream(folder / "page", std::ios::binary) << "in the way";
    auto failed = browser::write_chrome_extension(folder);
    ASSERT_FALSE(failed);
}

#ifdef QM_NODE_PROGRAM
// The link's module under node, with a small fake of the browser; the
// chunks it joins are the host's own output.
TEST(ChromeExtension, link_module_passes_its_node_tests) {
    if (std::string_view(QM_NODE_PROGRAM).empty()) GTEST_SKIP() << "node is not installed";
    qm_test::TempDir dir;
    std::string text = R"({"method":"Quillmarch.status","params":{"s":")";
    text += std::string(browser::whole_frame_limit, 'a');
    text += "\xE2\x82\xAC\"}}";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string frames;
    // A pipe holds a limited amount, so without a reader running alongside, writing more than
    // `whole_frame_limit` bytes could block for good.
    std::thread drain([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) frames.append(buffer, static_cast<std::size_t>(n));
    });
    ASSERT_TRUE(browser::write_native_message(browser::FrameSink{fds[1]}, text, 9));
    ::close(fds[1]);
    // The write end must be closed first, since the drain loop stops when read reports the end.
    // This thread looks at `frames` only after the join.
    drain.join();
    ::close(fds[0]);
    base::Json chunks = base::Json::array();
    std::string_view rest = frames;
    while (rest.size() >= 4) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(rest[i])) << (8 * i);
        chunks.push_back(*base::parse_json(rest.substr(4, length)));
        rest.remove_prefix(4 + length);
    }
    ASSERT_GT(chunks.size(), 1u);
    auto chunk_file = dir.write("chunks.json", base::to_json_text(chunks));
    auto whole_file = dir.write("whole.json", text);
    std::string command =
        fmt::format("QM_EXTENSION_DIR='{}' QM_CHUNKS_FILE='{}' QM_WHOLE_FILE='{}' '{}' --test '{}' 2>&1",
                    QM_EXTENSION_DIR, chunk_file.string(), whole_file.string(), QM_NODE_PROGRAM, QM_LINK_JS_TEST);
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    // The output is read to its end before pclose, so node can't stall on a full pipe.
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
}
#endif

}  // namespace
