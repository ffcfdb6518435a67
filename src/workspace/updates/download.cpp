/*
 * Downloads a release file from the first source that can deliver it, checks it and prepares it
 * for installing. download_update goes through the sources in order; attempt settles the address,
 * then hashes the body while writing it and gives the file its name only after the checksum
 * matches. stage then unpacks it as the kind of install requires and returns the path to install
 * from. Failures travel back as results, and those of the single sources are joined into one
 * message.
 */
#include "workspace/updates/download.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/errno_text.h"
#include "base/log.h"
#include "lazy_libs/library.h"
#include "platform/fd_io.h"
#include "platform/folder_entries.h"
#include "platform/make_folders.h"
#include "platform/replace_file.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the unpacker
// gets the same environment.
extern char** environ;

namespace workspace::updates {

namespace fs = std::filesystem;

namespace {

// False for a missing path as well as for a folder or another kind of entry.
bool regular_file(const fs::path& path) {
    const auto facts = platform::path_facts(path);
    return facts && S_ISREG(facts->st_mode);
}

// Plain ASCII ranges, independent of the locale. Characters such as '%', '?', '#', ':' and the
// backslash are left out, so a tail carries no query, escape or second scheme.
bool tail_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.' || c == '/' || c == '_';
}

// Takes the bytes in pieces through add, then hex once at the end, since that call finalises the
// context. The crypto library must be loaded before one is made.
struct Sha256 {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    Sha256() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
    void add(std::string_view bytes) { EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx.get(), digest, &length);
        std::string out;
        // Two digits for each byte, with a leading zero where needed: 10 becomes "0a". The 32
        // bytes of SHA-256 give 64 characters.
        for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
        return out;
    }
};

// One source's try: its feed, the file's origin, the body checked while it
// is written, and the part file renamed when all holds.
base::Result<fs::path> attempt(const DownloadRequest& request, const FeedConfig& config, std::size_t source) {
    Manifest manifest{.version = request.version, .platforms = request.platforms};
    // For its own source the request already carries the version and files. Another source has to
    // be asked, and it counts only if it offers exactly the requested version.
    if (source != request.source) {
        auto feed = fetch_release_feed(source, config);
        if (!feed) return std::unexpected(std::move(feed.error()));
        if (feed->manifest.version != request.version)
            return std::unexpected(
                base::Error(fmt::format("it has Quillmarch {}, not {}", feed->manifest.version, request.version)));
        manifest = std::move(feed->manifest);
    }
    const auto asset = manifest.platforms.find(request.platform_key);
    if (asset == manifest.platforms.end())
        return std::unexpected(base::Error("its latest.json has no file for this install"));
    // The URL is matched against the first source's prefix whichever source is tried. Only the
    // tail is kept and put behind this source's own prefix, so the feed cannot send the download
    // to another host.
    const auto tail = release_tail(asset->second.url, config.sources[0].downloads);
    if (!tail) return std::unexpected(base::Error("the update is not from Quillmarch's releases"));
    const std::string address = config.sources[source].downloads + *tail;
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole tail is the name.
    // release_tail has ruled out empty and dotted pieces, so the file lands directly in the
    // updates folder.
    const std::string name = tail->substr(tail->rfind('/') + 1);

    if (auto made = platform::make_folders(request.updates_folder); !made)
        return std::unexpected(std::move(made).error());
    // Starts again for each source, so bytes from a failed try are not counted twice.
    request.progress->store(0);
    const fs::path done = request.updates_folder / name;

    // The download takes its name only once whole and checked: a failure at
    // any point leaves no half file behind under the asset's name.
    auto file = platform::AtomicFile::create(platform::Unconfined{done},
                                             {.synced = true, .folder_links = platform::FolderLinks::Followed});
    if (!file)
        return std::unexpected(base::Error(fmt::format("creating {} failed", done.string())).with_cause(file.error()));
    Sha256 sha;
    std::uint64_t total = 0;
    const std::uint64_t size = asset->second.size;
    auto got = http_stream(address, download_limit, config.http, [&](std::string_view chunk) -> base::Result<void> {
        total += chunk.size();
        // A size of 0 means that the release states none. The check comes before the write: with a
        // size of 100 and 90 bytes in, a chunk of 20 ends the download unwritten. A body that is
        // too short is left to the checksum.
        if (size != 0 && total > size)
            return std::unexpected(base::Error("the download is larger than the release says"));
        sha.add(chunk);
        const std::string_view pieces[] = {chunk};
        if (auto written = file->write(pieces); !written)
            return std::unexpected(base::Error(fmt::format("writing {} failed", file->temporary_path().string()))
                                       .with_cause(written.error()));
        request.progress->fetch_add(chunk.size());
        return {};
    });
    if (!got) return std::unexpected(std::move(got.error()));
    // Must come before the commit, which gives the file its final name.
    if (!checksum_matches(sha.hex(), asset->second.sha256))
        return std::unexpected(base::Error("the download does not match its checksum"));
    if (auto committed = file->commit(); !committed)
        return std::unexpected(base::Error(fmt::format("renaming {} failed", file->temporary_path().string()))
                                   .with_cause(committed.error()));
    return done;
}

base::Result<fs::path> stage(const DownloadRequest& request, const fs::path& downloaded) {
    const fs::path staged = request.updates_folder / "staged";
    std::error_code ec;
    // Files left from an earlier unpacking could otherwise pass the checks below as part of this
    // update. A folder that is not there is no error.
    fs::remove_all(staged, ec);
    if (auto made = platform::make_folders(staged); !made) return std::unexpected(std::move(made).error());
    switch (request.kind) {
        // These two are single files that need no unpacking, so the download itself is the result.
        case InstallKind::WindowsSetup:
        case InstallKind::LinuxAppImage:
            return downloaded;
        case InstallKind::WindowsPortable: {
            if (auto ran = run_unpacker("tar", {"-xf", downloaded.string(), "-C", staged.string()}); !ran)
                return std::unexpected(std::move(ran.error()));
            // A clean exit of tar only says that the archive was readable, not that it held the
            // program.
            if (!regular_file(staged / "quillmarch.exe"))
                return std::unexpected(base::Error("the update holds no quillmarch.exe"));
            // The result is the whole folder here, but the program file for the tarball and the
            // bundle for the Mac.
            return staged;
        }
        case InstallKind::LinuxTarball: {
            if (auto ran = run_unpacker("tar", {"-xzf", downloaded.string(), "-C", staged.string()}); !ran)
                return std::unexpected(std::move(ran.error()));
            // The archive has a top folder with the same name as the program inside it.
            const fs::path program = staged / "quillmarch" / "quillmarch";
            if (!regular_file(program)) return std::unexpected(base::Error("the update holds no quillmarch binary"));
            return program;
        }
        case InstallKind::MacApp: {
            if (auto ran = run_unpacker("ditto", {"-x", "-k", downloaded.string(), staged.string()}); !ran)
                return std::unexpected(std::move(ran.error()));
            // The bundle's name is not fixed: the first ".app" entry with the program inside is
            // taken. A folder that cannot be listed ends in the same error as one without an app.
            if (auto entries = platform::folder_entries(staged, platform::Links::Refused))
                for (const platform::FolderEntry& entry : *entries)
                    if (const fs::path app = staged / entry.name;
                        app.extension() == ".app" && platform::path_facts(app / "Contents/MacOS/quillmarch"))
                        return app;
            return std::unexpected(base::Error("the update holds no app"));
        }
        case InstallKind::Unmanaged:
            break;
    }
    return std::unexpected(base::Error("this copy of Quillmarch cannot update itself"));
}

}  // namespace

// Returns the part of url after the prefix, or nothing unless each piece between slashes is plain.
// The prefix has to end in a slash, since a tail that begins with one has an empty first piece.
std::optional<std::string> release_tail(std::string_view url, std::string_view github_downloads) {
    // A URL equal to the prefix is refused too, so the tail has at least one character.
    if (url.size() <= github_downloads.size() || !url.starts_with(github_downloads)) return std::nullopt;
    const std::string_view tail = url.substr(github_downloads.size());
    if (!std::ranges::all_of(tail, tail_char)) return std::nullopt;
    std::size_t start = 0;
    for (;;) {
        // For "v2/app.zip" the first end is 2 and the piece "v2"; then find gives npos, min turns
        // it into 10, and "app.zip" is the last piece. "a/" fails on the empty piece after its
        // slash, and "../a" on the leading dot.
        const std::size_t end = std::min(tail.find('/', start), tail.size());
        const std::string_view piece = tail.substr(start, end - start);
        if (piece.empty() || piece.starts_with('.')) return std::nullopt;
        if (end == tail.size()) break;
        start = end + 1;
    }
    return std::string(tail);
}

// Ignores letter case and white space around the expected text, such as a final newline. An empty
// checksum does not match a digest, because the lengths differ.
bool checksum_matches(std::string_view digest, std::string_view expected) {
    // The casts matter because isspace and tolower are undefined for negative char values.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!expected.empty() && space(expected.front())) expected.remove_prefix(1);
    while (!expected.empty() && space(expected.back())) expected.remove_suffix(1);
    if (expected.size() != digest.size()) return false;
    return std::ranges::equal(digest, expected, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

base::Result<fs::path> download_update(const DownloadRequest& request, const FeedConfig& config) {
    if (!request.platforms.contains(request.platform_key))
        return std::unexpected(base::Error("the release has no file for this install"));
    // Comes before the first attempt, whose Sha256 calls into this library.
    QM_TRY(lazy_libs::load(lazy_libs::Library::Crypto));
    std::vector<std::string> kept;
    // Begins at the request's source, so sources listed before it are not tried.
    for (std::size_t source = request.source; source < config.sources.size(); ++source) {
        auto downloaded = attempt(request, config, source);
        // A failure in stage is final: the file has already passed its checksum, so the next
        // source is not asked.
        if (downloaded) return stage(request, *downloaded);
        const std::string text = downloaded.error().with_causes();
        QM_LOG_TO(log_target, base::log::Level::Info, "no update download from {}: {}", config.sources[source].name,
                  text);
        kept.push_back(config.sources[source].name + ": " + text);
    }
    return std::unexpected(base::Error(fmt::format("the update could not be downloaded ({})", fmt::join(kept, "; "))));
}

// Starts the program directly, without a shell, so paths with spaces need no quoting. It blocks
// until the child has ended.
base::Result<void> run_unpacker(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, so it must be complete by now: growing it later
    // could move them. The argument list has to end in a null pointer.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null on all three streams the child cannot wait for input or write to the
    // application's output.
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so the message is built from failed and not
    // from errno.
    if (failed != 0) return std::unexpected(base::errno_error(fmt::format("{} could not be started", program), failed));
    int status = 0;
    (void)platform::retry_on_eintr([&] { return waitpid(child, &status, 0); });
    // A child killed by a signal has no exit code, so WIFEXITED is asked first. A program that
    // could not be run may also show up here, as exit code 127.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected(base::Error(fmt::format("{} could not unpack the update", program)));
    return {};
}

// Makes a best effort: the error code overload does not throw on file system errors, and a folder
// that is already gone counts as removed.
void remove_updates_folder(const fs::path& updates_folder) {
    std::error_code ec;
    fs::remove_all(updates_folder, ec);
}

}  // namespace workspace::updates
