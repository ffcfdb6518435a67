/*
 * Makes random passwords, keys, UUIDs and ULIDs, and reads the kind and time back out of an id.
 * Random bytes come through fill_random from the one replaceable source that random_source holds,
 * and a failed draw ends the call with an error. Passwords turn those bytes into even choices from
 * an alphabet, while make_id lays them out behind or around fixed time and version bits that
 * read_id and read_uuid take apart again. run_secrets and run_ids are the entries for a request:
 * its text gives a length or count, its mode the kind of result.
 */
#include "utils/secrets.h"

#include <sys/random.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/errno_text.h"
#include "base/text.h"

namespace utils {

namespace {

constexpr std::string_view look_alikes = "lI1O0o";
// A symbol's index is its five-bit value. I, L, O and U are absent, and the order is ascending in
// ASCII, so ids sort as text the way their values do.
constexpr std::string_view ulid_symbols = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::uint64_t latest_millisecond = 253402207200000;

base::Result<void> fill_random(std::span<std::uint8_t> buffer) {
    // The source is looked up at each call, so a replaced one serves from the next draw on.
    if (auto filled = random_source()(buffer); !filled) return base::fail("no randomness: " + filled.error().message());
    return {};
}

// A uniform index below `bound`: values past the last whole multiple of it
// are drawn again.
base::Result<std::size_t> random_below(std::size_t bound) {
    const auto n = static_cast<std::uint32_t>(bound);
    // `bound` must not be 0, as it divides here. For 10 the limit is 4294967290: the values from
    // there up are drawn again, which leaves each remainder exactly 429496729 values.
    const std::uint32_t limit = 4294967295u - (4294967295u % n);
    while (true) {
        std::array<std::uint8_t, 4> bytes{};
        QM_TRY(fill_random(bytes));
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data(), 4);
        if (value < limit) return value % n;
    }
}

std::string without_look_alikes(std::string_view set, bool drop) {
    std::string out;
    for (char c : set)
        if (!drop || look_alikes.find(c) == std::string_view::npos) out += c;
    return out;
}

// The trimmed text as an unsigned number with an optional "+", or none.
std::optional<std::uint64_t> count_in(std::string_view text) {
    // "+12" and " 12 " give 12. An empty text, "-1", "12a" and a number beyond 64 bits give none,
    // so callers fall back on their default.
    text = base::trim_unicode_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (fault != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Milliseconds since 1970 from the clock read as 100-ns units since 1601.
std::uint64_t clock_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t units =
        static_cast<std::int64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100 + 116444736000000000;
    // A clock set before 1970 counts as 0 rather than wrapping to a huge unsigned number.
    if (units < 116444736000000000) return 0;
    const auto t = static_cast<std::uint64_t>(units - 116444736000000000);
    // Whole seconds and the remainder are converted apart, the latter rounding down: 1234567 units
    // are 123 ms. The mask keeps the 48 bits that a ULID or a version 7 UUID has for its time.
    return ((t / 10'000'000) * 1000 + (t % 10'000'000) / 10'000) & 0xffff'ffff'ffffull;
}

std::optional<IdTime> millisecond_time(std::uint64_t count) {
    // An id's 48 bits can hold up to 281474976710655, which is more than this bound; such an id is
    // still recognised but shows no time.
    if (count > latest_millisecond) return std::nullopt;
    // 1500 becomes 1 second and 500000000 nanoseconds.
    return IdTime{static_cast<std::int64_t>(count / 1000), static_cast<std::int32_t>(count % 1000 * 1'000'000)};
}

IdTime gregorian_time(std::uint64_t count) {
    // UUID versions 1 and 6 count 100-ns units from the Gregorian reform of 1582; the subtraction
    // moves the start to 1970. A difference of 12345678 is then 1 second and 234567800
    // nanoseconds.
    const std::int64_t c = static_cast<std::int64_t>(count) - 122192928000000000;
    return IdTime{c / 10'000'000, static_cast<std::int32_t>(c % 10'000'000 * 100)};
}

std::string_view version_text(unsigned version) {
    switch (version) {
        case 1:
            return "time and the computer's address";
        case 3:
            return "an MD5 of a name";
        case 4:
            return "random";
        case 5:
            return "a SHA-1 of a name";
        case 6:
            return "time, reordered to sort";
        case 7:
            return "time, then random; sorts by when it was made";
        case 8:
            return "made by the application's own rules";
        default:
            return "not a known version";
    }
}

// The variant is a prefix of one to three bits, so the tests go from the shortest to the longest:
// 0xa5 starts with bits 10 and is "RFC 9562".
std::string_view variant_text(std::uint8_t byte) {
    if ((byte & 0x80) == 0) return "NCS (very old)";
    if ((byte & 0xc0) == 0x80) return "RFC 9562";
    if ((byte & 0xe0) == 0xc0) return "Microsoft (GUID)";
    return "reserved";
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

IdInfo read_uuid(const std::array<std::uint8_t, 16>& b) {
    // Tested before the version is read, because the nil and max ids would otherwise pass for
    // versions 0 and 15.
    if (std::ranges::all_of(b, [](std::uint8_t v) { return v == 0; }))
        return {std::nullopt, "The nil UUID", "All zeros: an id that stands for none."};
    if (std::ranges::all_of(b, [](std::uint8_t v) { return v == 0xff; }))
        return {std::nullopt, "The max UUID", std::nullopt};
    const unsigned version = b[6] >> 4;
    // Reads `count` bytes from `from` on as one number, highest byte first; at most eight fit.
    const auto big = [&](std::size_t from, std::size_t count) {
        std::uint64_t v = 0;
        for (std::size_t i = from; i < from + count; ++i) v = v << 8 | b[i];
        return v;
    };
    // The 12 time bits that share bytes 6 and 7 with the version, whose four bits are masked off.
    const std::uint64_t low12 = (std::uint64_t{b[6] & 0x0fu} << 8) | b[7];
    IdInfo info;
    info.kind = fmt::format("UUID v{}", version);
    info.note = fmt::format("{}; variant {}", version_text(version), variant_text(b[8]));
    // Version 1 stores its 60-bit time lowest part first, so the pieces are swapped back: 12 bits
    // on top, then 16, then 32.
    if (version == 1) info.made = gregorian_time(low12 << 48 | big(4, 2) << 32 | big(0, 4));
    // Version 6 holds the same 60 bits with the highest first, so the pieces join in the order
    // they stand: 32, 16 and 12 bits.
    if (version == 6) info.made = gregorian_time(big(0, 4) << 28 | big(4, 2) << 12 | low12);
    if (version == 7) info.made = millisecond_time(big(0, 6));
    return info;
}

}  // namespace

base::Result<void> system_random(std::span<std::uint8_t> buffer) {
    // With no flags the call waits until the kernel's generator is ready.
    const ssize_t got = getrandom(buffer.data(), buffer.size(), 0);
    if (got < 0) return base::fail(base::errno_text(errno));
    // A short read counts as a failure, so success means the whole buffer was filled.
    if (static_cast<std::size_t>(got) != buffer.size()) return base::fail("unexpected situation");
    return {};
}

// Returns a reference, so assigning to the result replaces the source for every later draw in the
// process.
RandomSource& random_source() {
    static RandomSource source = system_random;
    return source;
}

// With no kind chosen this is empty, which random_password answers with an error.
std::string password_alphabet(const PasswordKinds& kinds) {
    std::string all;
    if (kinds.lower) all += "abcdefghijklmnopqrstuvwxyz";
    if (kinds.upper) all += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (kinds.digits) all += "0123456789";
    if (kinds.symbols) all += password_symbols;
    return without_look_alikes(all, kinds.no_look_alikes);
}

base::Result<std::string> random_password(std::size_t length, const PasswordKinds& kinds) {
    // The lower bound of 4 leaves room for one character of each of the four kinds.
    length = std::clamp<std::size_t>(length, 4, 256);
    const std::string all = password_alphabet(kinds);
    if (all.size() < 2) return base::fail("Choose at least one kind of character.");
    // One set per chosen kind, filtered as the alphabet is: with look-alikes dropped, digits are
    // only "23456789". An empty set here could not be met by any password.
    std::vector<std::string> required;
    if (kinds.lower) required.push_back(without_look_alikes("abcdefghijklmnopqrstuvwxyz", kinds.no_look_alikes));
    if (kinds.upper) required.push_back(without_look_alikes("ABCDEFGHIJKLMNOPQRSTUVWXYZ", kinds.no_look_alikes));
    if (kinds.digits) required.push_back(without_look_alikes("0123456789", kinds.no_look_alikes));
    if (kinds.symbols) required.emplace_back(password_symbols);
    // Drawing again until every kind is in stays uniform over the passwords
    // that have them all.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string password;
        // Each attempt starts from nothing. With lower case and digits at length 4, about 28 in
        // 100 attempts lack a kind and are thrown away, so the cap of 1000 is hard to reach.
        for (std::size_t i = 0; i < length; ++i) password += all[QM_TRY(random_below(all.size()))];
        const bool every_kind = std::ranges::all_of(
            required, [&](const std::string& set) { return password.find_first_of(set) != std::string::npos; });
        if (every_kind) return password;
    }
    return base::fail("Could not make a password with every kind of character; make it longer.");
}

base::Result<std::string> random_key(std::size_t bytes, bool base64) {
    // A request for 0 bytes gives 1, and one above 1024 gives 1024.
    std::vector<std::uint8_t> key(std::clamp<std::size_t>(bytes, 1, 1024));
    QM_TRY(fill_random(key));
    if (base64) return base::base64_encode(std::span<const std::uint8_t>(key));
    std::string hex;
    // The zero padding keeps two digits per byte, 0x0a as "0a", so 32 bytes make 64 digits.
    for (std::uint8_t c : key) hex += fmt::format("{:02x}", c);
    return hex;
}

base::Result<std::string> run_secrets(const UtilityRequest& request) {
    // Without a readable number a password gets 24 characters and a key 32 bytes. Mode 0 is the
    // password, 1 a key in hex, 2 and above a key in base64.
    const std::optional<std::uint64_t> asked = count_in(request.text);
    if (request.mode == 0) return random_password(asked.value_or(24), {});
    return random_key(asked.value_or(32), request.mode >= 2);
}

std::string uuid_text(std::span<const std::uint8_t, 16> b) {
    // By hand: a format of sixteen arguments costs more than the randomness.
    static constexpr std::string_view digits = "0123456789abcdef";
    // 32 digits and 4 hyphens. The hyphens are there from the start, and the loop only steps over
    // their places.
    std::string out(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        // Checking once per byte is enough, since each group (8-4-4-4-12) has an even number of
        // digits and a hyphen can't fall inside a byte.
        if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
        out[at++] = digits[b[i] >> 4];
        out[at++] = digits[b[i] & 15];
    }
    return out;
}

base::Result<std::string> make_id(IdKind kind) {
    if (kind == IdKind::Ulid) {
        std::array<std::uint8_t, 10> random{};
        QM_TRY(fill_random(random));
        // 48 bits of time above 80 random bits fill the 128 exactly. Ids of the same millisecond
        // sort by their random part.
        const unsigned __int128 value = [&] {
            unsigned __int128 v = clock_milliseconds();
            for (std::uint8_t byte : random) v = v << 8 | byte;
            return v;
        }();
        std::string out(26, '0');
        // 26 symbols hold 130 bits, two more than the value, so the first shift of 125 leaves
        // three bits and the first symbol is between 0 and 7.
        for (int i = 0; i < 26; ++i) out[static_cast<std::size_t>(i)] = ulid_symbols[(value >> (125 - 5 * i)) & 31];
        return out;
    }
    std::array<std::uint8_t, 16> b{};
    std::uint8_t version = 0x40;
    if (kind == IdKind::UuidV7) {
        // The time takes the first six bytes; only the other ten are drawn.
        QM_TRY(fill_random(std::span<std::uint8_t>(b).subspan(6)));
        const std::uint64_t ms = clock_milliseconds();
        // Highest byte first, shifts 40 down to 0, which is what makes the ids sort by time.
        for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
        version = 0x70;
    } else {
        QM_TRY(fill_random(b));
    }
    // Has to follow the fill, which would overwrite the marks. For version 4 a drawn 0xab becomes
    // 0x4b here, and below 0xff becomes 0xbf; 122 random bits remain, or 74 in version 7.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | version);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    return uuid_text(b);
}

base::Result<IdInfo> read_id(std::string_view text) {
    text = base::trim_unicode_space(text);
    while (!text.empty() && (text.front() == '{' || text.front() == '}')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '{' || text.back() == '}')) text.remove_suffix(1);
    std::string digits;
    // Hyphens are dropped wherever they stand, so a UUID may be written with or without them.
    for (char c : text)
        if (c != '-') digits += c;
    if (digits.size() == 32 && std::ranges::all_of(digits, [](char c) { return hex_value(c) >= 0; })) {
        std::array<std::uint8_t, 16> bytes{};
        for (std::size_t i = 0; i < 16; ++i)
            bytes[i] = static_cast<std::uint8_t>(hex_value(digits[2 * i]) * 16 + hex_value(digits[2 * i + 1]));
        return read_uuid(bytes);
    }
    // Measured on the text with its hyphens, so a ULID must be 26 symbols and nothing else.
    if (text.size() == 26) {
        unsigned __int128 value = 0;
        bool symbols = true;
        for (char c : text) {
            // Lower case is accepted by raising ASCII letters before the lookup.
            const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
            const std::size_t at = ulid_symbols.find(upper);
            if (at == std::string_view::npos) {
                symbols = false;
                break;
            }
            // Undoes make_id: each symbol adds five bits at the bottom, and at the end the time
            // lies above the 80 random bits, where the shift below picks it up.
            value = value << 5 | at;
        }
        if (symbols)
            return IdInfo{millisecond_time(static_cast<std::uint64_t>(value >> 80)), "ULID",
                          "time, then random; sorts by when it was made"};
    }
    return base::fail("Not a UUID or a ULID.");
}

base::Result<std::string> run_ids(const UtilityRequest& request) {
    // No readable number means 5 ids; "0" gives 1 and "500" gives 100.
    const std::uint64_t count = std::clamp<std::uint64_t>(count_in(request.text).value_or(5), 1, 100);
    const IdKind kind = request.mode == 0 ? IdKind::UuidV4 : (request.mode == 1 ? IdKind::Ulid : IdKind::UuidV7);
    std::string out;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i > 0) out += '\n';
        // One failed draw gives up the whole list, including the ids already made.
        out += QM_TRY(make_id(kind));
    }
    return out;
}

}  // namespace utils
