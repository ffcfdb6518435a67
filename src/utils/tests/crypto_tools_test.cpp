/*
 * Checks hashing, HMAC, random secrets and ids against published values, the installed checksum
 * tools and a statistical test. The helpers are called both directly and through run_hash or
 * run_utility, which take a main text, a second text and a mode number. Digests are picked by
 * index from a list in the fixed order MD5, SHA-1, SHA-256, SHA-384, SHA-512, so a new order
 * breaks several tests at once. The random source is a slot shared by everything that draws, and a
 * scoped swap replaces it and puts it back, so checks that need real randomness must run outside
 * such a swap.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "base/base64.h"
#include "base/text.h"
#include "utils/hash.h"
#include "utils/secrets.h"

namespace utils {
namespace {

// Each pair of digits becomes one raw byte: "ba78" gives 0xba, 0x78. The bound on i + 1 drops an
// odd last digit, and std::stoi throws when a pair does not start with a number.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Keeps what a shell command prints up to the first space, which cuts a checksum tool's line down
// to its digest. Without a space, find returns npos and the whole output stays, line feed
// included. A pipe that cannot be opened gives an empty string, the same as a command that prints
// nothing.
std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out.substr(0, out.find(' '));
}

// Owns one new directory under the system's temporary path; the destructor removes it with
// everything in it, also when an ASSERT leaves the test early.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-hash-XXXXXX").string();
        // mkdtemp writes the name it chose over the six X's, so it needs the string's own writable
        // buffer and the path is taken from its result.
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(Digests, give_the_published_values_in_both_forms) {
    const DigestList empty = digest_text("");
    const DigestList abc = digest_text("abc");
    const std::array<std::string_view, digest_count> empty_hex = {
        "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a"
        "81a538327af927da3e"};
    const std::array<std::string_view, digest_count> abc_hex = {
        "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
        "0e2a9ac94fa54ca49f"};
    for (std::size_t i = 0; i < digest_count; ++i) {
        EXPECT_EQ(empty[i].hex, empty_hex[i]) << empty[i].name;
        EXPECT_EQ(abc[i].hex, abc_hex[i]) << abc[i].name;
        // The Base64 form is built from the raw digest bytes, not from the hex text, hence the
        // trip through from_hex.
        EXPECT_EQ(abc[i].base64, base::base64_encode(from_hex(abc_hex[i])));
    }
    EXPECT_EQ(abc[3].name, "SHA-384");
    // 48 bytes divide evenly by three, so this form has 64 characters and no padding. MD5's 16
    // bytes leave one over, which is why the next check expects two equals signs.
    EXPECT_EQ(abc[3].base64, "ywB1P0WjXou1oD1pmsZQBycsMqsO3tFjGotgWkP/W+2AhgcroefMI1i67KE0yCWn");
    EXPECT_TRUE(abc[0].base64.ends_with("=="));
    // A checksum pasted with another algorithm's label still names the one it is.
    EXPECT_EQ(match_hash("sha512:" + abc[2].hex, abc)->name, "SHA-256");
    EXPECT_EQ(match_hash("sha384-" + abc[3].base64, abc)->name, "SHA-384");
    // MD5 in Base64 is 22 symbols and two equals signs. Cut to the 22 symbols it must match
    // nothing.
    EXPECT_EQ(match_hash(abc[0].base64.substr(0, 22), abc), nullptr);
    struct Case {
        std::size_t mode;
        std::string_view hex;
    };
    // Modes follow their own order, not that of the digest list: 0 is SHA-256, 1 SHA-512, 2 MD5
    // and 3 SHA-1. Mode 9 lies past the end and must give SHA-1 as mode 3 does.
    for (const Case c :
         {Case{0, abc_hex[2]}, Case{1, abc_hex[4]}, Case{2, abc_hex[0]}, Case{3, abc_hex[1]}, Case{9, abc_hex[1]}})
        EXPECT_EQ(run_hash({"abc", "", c.mode}).value(), c.hex) << c.mode;
}

TEST(Digests, of_files_agree_with_the_system_tools_at_every_buffer_edge) {
    const ScratchDir dir;
    const auto write = [&](const std::string& name, std::size_t size) {
        std::ofstream out(dir.path() / name, std::ios::binary);
        std::string block(1 << 20, '\0');
        // The i / 7 term stretches the pattern's period from 256 to 1792 bytes. As 65536 is not a
        // multiple of 1792, neighbouring 64 KiB stretches of a block differ, and a digest that
        // skips, repeats or swaps one of them comes out wrong.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
        for (std::size_t left = size; left > 0;) {
            const std::size_t n = std::min(left, block.size());
            out.write(block.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        return dir.path() / name;
    };
    // An empty file, then one byte below, exactly at and one byte above 64 KiB. Opening the stream
    // truncates, so each round replaces the file of the round before.
    for (std::size_t size : {std::size_t{0}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537}}) {
        const auto path = write("edge", size);
        std::ifstream in(path, std::ios::binary);
        // The parentheses around the first iterator are needed: without them the line would
        // declare a function instead of a string.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const FileDigests file = hash_file(path).value();
        EXPECT_EQ(file.size, size);
        EXPECT_EQ(file.digests[4].hex, digest_text(bytes)[4].hex) << size;
    }
    const auto big = write("big", 100u << 20);
    const FileDigests file = hash_file(big).value();
    EXPECT_EQ(file.size, 100u << 20);
    // GTEST_SKIP returns from the test, so everything after this line runs only where sha256sum is
    // found. The comparisons with digest_text above need no tool and have run by then.
    if (command_output("command -v sha256sum").empty()) GTEST_SKIP() << "sha256sum is not installed";
    EXPECT_EQ(file.digests[2].hex, command_output("sha256sum " + big.string()));
    EXPECT_EQ(file.digests[4].hex, command_output("sha512sum " + big.string()));
    EXPECT_EQ(file.digests[0].hex, command_output("md5sum " + big.string()));

    const auto missing = hash_file(dir.path() / "missing");
    EXPECT_EQ(missing.error().message(),
              "could not open " + (dir.path() / "missing").string() + ": No such file or directory");
    // A directory is refused with the same opening words as a missing file; the reason after the
    // colon is left open.
    EXPECT_TRUE(hash_file(dir.path()).error().message().starts_with("could not open " + dir.path().string() + ": "));
}

// A pipe at the name is refused at once: an open for reading would wait
// for a writer for good.
TEST(HashFile, a_named_pipe_is_refused_without_waiting) {
    const ScratchDir dir;
    const std::string pipe = (dir.path() / "pipe").string();
    // This has to stop the test on failure: with no pipe at the name, the message compared below
    // would be about something else.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto refused = hash_file(pipe);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "could not open " + pipe + ": " + pipe + " is a named pipe (FIFO), not a plain file, so it is not read.");
}

TEST(Hmac, gives_the_rfc_values_and_reads_signatures_as_senders_write_them) {
    struct Case {
        HmacAlgorithm algorithm;
        std::string key;
        std::string message;
        std::string_view mac;
    };
    // 131 bytes is longer than the 64-byte block of SHA-256 and the 128-byte block of SHA-512, so
    // one key covers the path that hashes the key first for both.
    const std::string long_key(131, '\xaa');
    const std::string long_message =
        "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
        "hashed before being used by the HMAC algorithm.";
    const Case cases[] = {
        {HmacAlgorithm::Sha256, std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {HmacAlgorithm::Sha256, "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {HmacAlgorithm::Sha256, long_key, long_message,
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {HmacAlgorithm::Sha512, long_key, long_message,
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de04"
         "46065c97440fa8c6a58"},
        {HmacAlgorithm::Sha1, std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {HmacAlgorithm::Sha256, "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const Case& c : cases) EXPECT_EQ(lower_hex(hmac(c.algorithm, c.key, c.message)), c.mac) << c.mac;
    // A key as long as the block is used as it stands; one byte more and its digest stands in for it.
    for (const auto& [algorithm, block, digest] :
         {std::tuple{HmacAlgorithm::Sha256, std::size_t{64}, std::size_t{2}},
          std::tuple{HmacAlgorithm::Sha512, std::size_t{128}, std::size_t{4}}}) {
        const std::string at_block(block, 'k');
        const std::string past(block + 1, 'k');
        // For SHA-256, 64 letters must not act like their own 32-byte digest, while 65 letters
        // must. The two checks together pin the switch to strictly longer than the block; a
        // comparison that is off by one fails the first of them.
        EXPECT_NE(hmac(algorithm, at_block, "m"), hmac(algorithm, from_hex(digest_text(at_block)[digest].hex), "m"));
        EXPECT_EQ(hmac(algorithm, past, "m"), hmac(algorithm, from_hex(digest_text(past)[digest].hex), "m"));
    }

    const std::string mac = hmac(HmacAlgorithm::Sha256, "key", "body");
    std::string hex_upper = lower_hex(mac);
    for (char& c : hex_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string standard = base::base64_encode(mac);
    const std::string url_safe = base::base64_encode(mac, base::Base64Alphabet::UrlSafe);
    std::string unpadded = standard;
    while (unpadded.ends_with('=')) unpadded.pop_back();
    // The answer expected for the unpadded text is worked out from the MAC. Without + or / the
    // text reads the same in the standard and the URL-safe alphabet and has to match; with either
    // symbol it has to be refused.
    const bool plain_symbols = unpadded.find_first_of("+/") == std::string::npos;
    struct Signature {
        std::string text;
        bool matches;
    };
    // The label is not held against the algorithm: "sha1=" before a SHA-256 value still matches.
    // Letter case and surrounding blanks do not matter either. An unknown label such as
    // "signature=" is refused, and so is a value one digit short, since 63 digits are not the
    // whole MAC.
    const Signature signatures[] = {
        {"sha256=" + hex_upper, true},
        {"v1," + standard, true},
        {"sha1=" + lower_hex(mac), true},
        {"  " + lower_hex(mac) + "\n", true},
        {url_safe, true},
        {unpadded, plain_symbols},
        {"signature=" + lower_hex(mac), false},
        {lower_hex(mac).substr(1), false},
    };
    for (const Signature& s : signatures) EXPECT_EQ(signature_matches(s.text, mac), s.matches) << s.text;
    // The first text is the message and the second the key. Mode 0 gives SHA-256 in hex, mode 1
    // the same MAC in padded Base64.
    EXPECT_EQ(run_utility("hmac", {"Hi There", std::string(20, '\x0b'), 0}).value(),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(run_utility("hmac", {"body", "key", 1}).value(), standard);
}

base::Result<void> broken_source(std::span<std::uint8_t>) { return base::fail("Operation not permitted"); }

// Puts another source in the shared slot for the length of a scope. The member is initialized
// before the constructor's body runs, so it holds the old source by the time the slot is
// overwritten. Nested swaps unwind in reverse order and so end at the first source.
struct SourceSwap {
    explicit SourceSwap(RandomSource source) : saved(random_source()) { random_source() = source; }
    ~SourceSwap() { random_source() = saved; }
    RandomSource saved;
};

TEST(Secrets, draw_uniformly_and_hold_every_kind) {
    // A length of 2 is raised to 4, the least that can hold one character of each of the four
    // kinds. At that length every password must have exactly one of each, so a kind that is not
    // enforced would soon show in 2000 rounds.
    for (int i = 0; i < 2000; ++i) {
        const std::string password = run_utility("secrets", {"2", "", 0}).value();
        ASSERT_EQ(password.size(), 4u);
        for (std::string_view set :
             {std::string_view("abcdefghijklmnopqrstuvwxyz"), std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
              std::string_view("0123456789"), password_symbols})
            ASSERT_NE(password.find_first_of(set), std::string::npos) << password;
    }
    struct Case {
        std::string text;
        std::size_t mode;
        std::size_t size;
    };
    // Empty text and text that is no count, such as "-3", "abc" or "+", give the mode's default
    // size. Numbers out of range are clamped: "1000" stops at 256 characters in mode 0, and "0"
    // still gives 2 in mode 1. Blanks and a leading plus are accepted, so " +12 " means 12.
    for (const Case& c :
         {Case{"", 0, 24}, Case{"", 1, 64}, Case{"", 2, 44}, Case{"1000", 0, 256}, Case{"0", 1, 2},
          Case{"5000", 1, 2048}, Case{"-3", 0, 24}, Case{"abc", 1, 64}, Case{"+", 0, 24}, Case{" +12 ", 0, 12}})
        EXPECT_EQ(run_utility("secrets", {c.text, "", c.mode}).value().size(), c.size) << c.text << " " << c.mode;
    EXPECT_TRUE(run_utility("secrets", {"", "", 2}).value().ends_with("="));
    // Only the third and fifth options are on: digits, less 0 and 1.
    EXPECT_EQ(password_alphabet({false, false, true, false, true}), "23456789");
    EXPECT_EQ(password_alphabet({}).size(), 78u);
    EXPECT_EQ(random_password(24, {false, false, false, false, false}).error().message(),
              "Choose at least one kind of character.");
    {
        // A source that always gives the same bytes draws one character forever.
        const SourceSwap swap(+[](std::span<std::uint8_t> buffer) -> base::Result<void> {
            std::ranges::fill(buffer, std::uint8_t{0});
            return {};
        });
        // Eight equal characters can never cover four kinds, so this must end in an error rather
        // than try forever. The enclosing braces put the real source back before the draws below
        // are counted.
        EXPECT_EQ(random_password(8, {}).error().message(),
                  "Could not make a password with every kind of character; make it longer.");
    }

    // 100,000 draws over 70 characters: chi-square with 69 degrees of freedom stays below 140.2, which a
    // uniform draw passes but once in a million runs; a bias such as a modulo one lands in the thousands.
    const std::string alphabet = password_alphabet({}).substr(0, 70);
    // One slot for each value of an unsigned char, so a character can be the index directly.
    std::array<int, 256> counts{};
    std::size_t drawn = 0;
    while (drawn < 100000) {
        const std::string password = random_password(256, {true, true, true, true, false}).value();
        for (char c : password)
            if (alphabet.find(c) != std::string::npos && drawn < 100000) {
                // Characters outside the 70 are passed over, which leaves the rest equally likely.
                // The limit is tested for each character, not just for each password, so exactly
                // 100,000 are counted and the expected count below holds.
                ++counts[static_cast<unsigned char>(c)];
                ++drawn;
            }
    }
    double chi = 0;
    const double expected = 100000.0 / 70;
    // About 1428.6 of each character are expected; one seen 1500 times adds 71.4 squared over
    // 1428.6, or about 3.6.
    for (char c : alphabet) chi += std::pow(counts[static_cast<unsigned char>(c)] - expected, 2) / expected;
    EXPECT_LT(chi, 140.2);

    // Stays in place to the end of the test, so a check that needs real random bytes has to come
    // before it.
    const SourceSwap swap(broken_source);
    for (std::size_t mode : {0u, 1u, 2u})
        EXPECT_EQ(run_utility("secrets", {"", "", mode}).error().message(), "no randomness: Operation not permitted");
    EXPECT_EQ(run_utility("ids", {"3", "", 2}).error().message(), "no randomness: Operation not permitted");
}

TEST(Ids, are_made_with_their_bits_and_read_in_any_dress) {
    for (std::size_t mode : {0u, 2u}) {
        const std::string id = run_utility("ids", {"1", "", mode}).value();
        ASSERT_EQ(id.size(), 36u);
        // After eight digits, a hyphen, four digits and another hyphen, index 14 is the version
        // digit. Index 19 opens the fourth group, where the variant bits 10 leave only 8, 9, a or
        // b.
        EXPECT_EQ(id[14], mode == 0 ? '4' : '7');
        EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
        EXPECT_EQ(read_id(id).value().kind, mode == 0 ? "UUID v4" : "UUID v7");
    }
    struct Count {
        std::string text;
        std::size_t lines;
    };
    for (const Count& c : {Count{"", 5}, Count{"word", 5}, Count{"-2", 5}, Count{"+", 5}, Count{"0", 1},
                           Count{"250", 100}, Count{" 12 ", 12}}) {
        const std::string ids = run_utility("ids", {c.text, "", 1}).value();
        // The ids are joined by line feeds with none after the last, so there is one more line
        // than there are line feeds. The cases show a default of 5, a least count of 1 and a cap
        // of 100.
        EXPECT_EQ(static_cast<std::size_t>(std::count(ids.begin(), ids.end(), '\n')) + 1, c.lines) << c.text;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::string ulid = make_id(IdKind::Ulid).value();
    ASSERT_EQ(ulid.size(), 26u);
    // 26 symbols of five bits hold 130 bits, two more than the id has, so the first symbol cannot
    // pass 7.
    EXPECT_LE(ulid[0], '7');
    const IdInfo read = read_id(ulid).value();
    EXPECT_EQ(read.kind, "ULID");
    ASSERT_TRUE(read.made);
    // The clock was read before the id was made; two seconds leave room for a slow run.
    EXPECT_LE(std::abs(read.made->seconds - now.tv_sec), 2);
    EXPECT_EQ(read_id(base::ascii_lower(ulid)).value().kind, "ULID");

    struct Case {
        std::string text;
        std::string kind;  // or the error
        std::optional<std::string> note;
        std::optional<IdTime> made;
    };
    const std::string v7_note = "time, then random; sorts by when it was made; variant RFC 9562";
    const Case cases[] = {
        {"0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b", "UUID v7", v7_note, IdTime{1720699765, 716000000}},
        {"{0190A1B2C3D47E5F8A6B7C8D9E0F1A2B}", "UUID v7", v7_note, IdTime{1720699765, 716000000}},
        {" 0190a1b2c3-d47e5f8a6b-7c8d9e0f1a2b ", "UUID v7", v7_note, IdTime{1720699765, 716000000}},
        {"00000000-0000-0000-0000-000000000000", "The nil UUID", "All zeros: an id that stands for none.",
         std::nullopt},
        {"ffffffff-ffff-ffff-ffff-ffffffffffff", "The max UUID", std::nullopt, std::nullopt},
        {"12345678-1234-2234-8234-123456789abc", "UUID v2", "not a known version; variant RFC 9562", std::nullopt},
        {"ffffffffffff7fff8fffffffffffffff", "UUID v7", v7_note, std::nullopt},
        {"00000000-0000-1000-8000-000000000000", "UUID v1", "time and the computer's address; variant RFC 9562",
         IdTime{-12219292800, 0}},
        {"12345678-1234-4234-c234-123456789abc", "UUID v4", "random; variant Microsoft (GUID)", std::nullopt},
        {"01J0ABCDEFGHJKMNPQRSTVWXYZ", "ULID", "time, then random; sorts by when it was made",
         IdTime{1718334404, 47000000}},
        {"81J0ABCDEFGHJKMNPQRSTVWXYZ", "ULID", "time, then random; sorts by when it was made",
         IdTime{1718334404, 47000000}},
        {"01J0ABCDEFGHJKMNPQRSTVWXYI", "error", std::nullopt, std::nullopt},
        {"0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2g", "error", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const base::Result<IdInfo> info = read_id(c.text);
        if (c.kind == "error") {
            EXPECT_EQ(info.error().message(), "Not a UUID or a ULID.") << c.text;
            // A failed result holds no value, so the checks below must not be reached.
            continue;
        }
        ASSERT_TRUE(info) << c.text;
        EXPECT_EQ(info->kind, c.kind) << c.text;
        EXPECT_EQ(info->note, c.note) << c.text;
        EXPECT_EQ(info->made, c.made) << c.text;
    }
}

}  // namespace
}  // namespace utils
