/*
 * Tests downloading and staging against three local release sources and a temporary updates
 * folder. A real tarball is built with tar, its checksum goes into a feed text, and Fixture turns
 * that text into the request for download_update. What each source publishes and serves then
 * decides which attempt succeeds or what the error says. The last test drives run_unpacker
 * directly with an archive that tries to leave its folder.
 */
#include "workspace/updates/download.h"

#include <gtest/gtest.h>

#include "workspace/updates/tests/signing.h"

namespace workspace::updates {
namespace {

namespace fs = std::filesystem;
using testing::Releases;
using testing::sha256_of;
using testing::shell_output;

// The file's path below a source's downloads folder, the same at each source.
const std::string tail = "v0.9.0/quillmarch-0.9.0.tar.gz";

// A release tarball with the program at `program`, read back as bytes.
std::string tarball(const qm_test::TempDir& dir, const std::string& program) {
    const fs::path root = dir.path() / "release";
    // Emptied first, so that files from an earlier call do not end up in the new archive.
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path file = root / program;
    fs::create_directories(file.parent_path());
    // The licence lies beside the program, whichever folder that is; both streams are temporaries
    // and thus closed before tar reads the files.
    std::ofstream(file.parent_path() / "LICENSE") << "licence";
    std::ofstream(file) << "#!/bin/sh\necho new\n";
    shell_output("tar -czf '" + (dir.path() / "release.tar.gz").string() + "' -C '" + root.string() + "' .");
    std::ifstream in(dir.path() / "release.tar.gz", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Fixture {
    Releases releases;
    qm_test::TempDir data;
    std::shared_ptr<std::atomic<std::uint64_t>> progress = std::make_shared<std::atomic<std::uint64_t>>(0);

    // The platforms come from the feed text through read_manifest, so no signature is involved in
    // making the request.
    DownloadRequest request(const std::string& feed, std::size_t source) const {
        auto manifest = read_manifest(feed);
        EXPECT_TRUE(manifest);
        return {.kind = InstallKind::LinuxTarball,
                .version = manifest->version,
                .platforms = manifest->platforms,
                .source = source,
                .updates_folder = data.path() / "updates",
                .platform_key = "linux-x86_64-tarball",
                .progress = progress};
    }
};

TEST(Download, a_checked_tarball_is_staged_from_the_next_source_that_has_the_version) {
    Fixture f;
    const std::string body = tarball(f.releases.dir(), "quillmarch/quillmarch");
    // Upper case and a line break: the checksum still matches.
    std::string sha = sha256_of(body, f.releases.dir());
    std::ranges::transform(sha, sha.begin(), ::toupper);
    // The doubled backslash puts a JSON escape into the feed, which becomes a real line break once
    // it is parsed.
    const std::string feed = f.releases.feed("0.9.0", tail, sha + "\\n", body.size());
    // GitHub has no file; the mirror is still on the previous release; the
    // backup mirror has it.
    f.releases.publish(1, f.releases.feed("0.8.9", tail, sha, body.size()));
    f.releases.publish(2, feed);
    // The mirror does serve the file, so it is its older version that rules it out, not a missing
    // download.
    f.releases.serve_file(1, tail, body);
    f.releases.serve_file(2, tail, body);

    auto staged = download_update(f.request(feed, 0), f.releases.config());
    ASSERT_TRUE(staged) << staged.error().with_causes();
    // For a tarball the staged path is the program file itself; the install script copies the
    // folder around it.
    EXPECT_EQ(*staged, f.data.path() / "updates/staged/quillmarch/quillmarch");
    EXPECT_TRUE(fs::exists(f.data.path() / "updates/staged/quillmarch/LICENSE"));
    // Bytes of the attempts that failed are not counted in.
    EXPECT_EQ(f.progress->load(), body.size());

    // Now the backup mirror is behind as well, so no source is left and the error must say why the
    // mirror was passed over.
    f.releases.publish(2, f.releases.feed("0.8.9", tail, sha, body.size()));
    auto failed = download_update(f.request(feed, 0), f.releases.config());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("the mirror: it has Quillmarch 0.8.9, not 0.9.0"), std::string::npos)
        << failed.error().message();
}

TEST(Download, a_bad_body_leaves_no_part_file) {
    Fixture f;
    const std::string body = tarball(f.releases.dir(), "quillmarch/quillmarch");
    const std::string sha = sha256_of(body, f.releases.dir());
    f.releases.serve_file(2, tail, body);
    // A size of 0 means none was given, so the first case gets as far as the checksum. The second
    // has the right checksum but a size one byte too small, and fails on the size.
    for (auto [feed, error] : {std::pair{f.releases.feed("0.9.0", tail, std::string(64, '0'), 0),
                                         "the download does not match its checksum"},
                               std::pair{f.releases.feed("0.9.0", tail, sha, body.size() - 1),
                                         "the download is larger than the release says"}}) {
        // Starting at the last source leaves no other to try, so the message names one source
        // only.
        auto failed = download_update(f.request(feed, 2), f.releases.config());
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message(),
                  std::string("the update could not be downloaded (the backup mirror: ") + error + ")");
        EXPECT_FALSE(fs::exists(f.data.path() / "updates/quillmarch-0.9.0.tar.gz.part"));
    }
}

TEST(Download, staging_refuses_a_program_outside_its_folder) {
    Fixture f;
    // Here the program lies at the top of the archive instead of in a quillmarch folder.
    const std::string body = tarball(f.releases.dir(), "quillmarch");
    const std::string feed = f.releases.feed("0.9.0", tail, sha256_of(body, f.releases.dir()), 0);
    f.releases.serve_file(0, tail, body);
    auto failed = download_update(f.request(feed, 0), f.releases.config());
    ASSERT_FALSE(failed);
    // The download itself passes, so the error comes without the wording about a failed download.
    EXPECT_EQ(failed.error().message(), "the update holds no quillmarch binary");

    DownloadRequest none = f.request(feed, 0);
    // The feed offers nothing under this key, which is an error of its own.
    none.platform_key = "macos-universal";
    EXPECT_EQ(download_update(none, f.releases.config()).error().message(), "the release has no file for this install");
}

TEST(Download, tar_refuses_what_leaves_the_staged_folder) {
    qm_test::TempDir dir;
    dir.write("inner/x", "x");
    // The transform stores the member as "../x", which would land beside "staged" when unpacked
    // there.
    shell_output("tar -czf '" + (dir.path() / "evil.tar.gz").string() + "' -C '" + dir.path().string() +
                 "' --transform 's,^inner,..,' inner/x 2>/dev/null");
    // tar changes into this folder and would fail for the wrong reason if it were missing.
    fs::create_directories(dir.path() / "staged");
    auto ran =
        run_unpacker("tar", {"-xzf", (dir.path() / "evil.tar.gz").string(), "-C", (dir.path() / "staged").string()});
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message(), "tar could not unpack the update");
}

}  // namespace
}  // namespace workspace::updates
