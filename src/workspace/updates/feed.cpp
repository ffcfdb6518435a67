/*
 * Fetches the signed release feed from a list of sources and turns it into a checked manifest.
 * check_release_feed asks the sources in order through fetch_release_feed, which downloads the
 * JSON text and its signature and hands both to verify_feed. The signature is checked over the raw
 * bytes before read_manifest parses them, so JSON that fails the check is never interpreted on
 * this path. Failures travel back as errors with a cause, and the loop over the sources joins them
 * into one message. There is no shared mutable state; the real configuration is built once and
 * then only read.
 */
#include "workspace/updates/feed.h"

#include <memory>
#include <set>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/log.h"
#include "lazy_libs/library.h"
#include "workspace/updates/versions.h"

namespace workspace::updates {

namespace {

using Json = nlohmann::json;

constexpr std::string_view mirror_host = "https://downloads.quillmarch.app";
constexpr std::string_view backup_host = "https://downloads-backup.quillmarch.app";
// The release key's public half; the private half never leaves the release
// machine.
constexpr std::string_view release_key = "4CVt3IpokclJH9tdzTWRu6eqGiJL0EWKamyfaDoEduA=\n";

// The one answer for a malformed signature or key, a wrong length and a failed verification alike.
constexpr std::string_view not_signed = "its latest.json is not signed with the release key";

// The six-bit value of a Base64 letter, for example 'b' gives 27. "=" gives -1 like other foreign
// characters, which is how a pad in the middle of a text gets refused.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Unlike std::isspace this does not depend on the locale and is defined for negative char values.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, so that text must outlive it; a text of spaces
// alone gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool ed25519_verifies(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& signature,
                      std::string_view body) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    // OpenSSL gives null here when the key is not 32 bytes long.
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument must be null for Ed25519, which does its own hashing and takes the
    // message in one call, with no update steps.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a valid signature. A mismatch gives 0 and other failures may be negative, so
    // testing for non-zero would accept errors.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(body.data()), body.size()) == 1;
}

// A key given twice in the manifest or in an asset makes the feed
// unreadable; one given twice among the platforms keeps the later entry.
struct RepeatedKeys {
    // One frame for each object or array still open; `key` is the latest key read in it, and so
    // the name under which a child now starting stands.
    struct Frame {
        bool object = false;
        bool checked = false;
        std::set<std::string> keys;
        std::string key;
    };
    std::vector<Frame> stack;
    bool repeated = false;

    // Called before the child is pushed, so the stack holds only its parents. In {"platforms":
    // {"a": {"url": ""}}} the outermost object sees an empty stack and is checked, the platforms
    // object sees one frame and is not, and the object under "a" sees two and is.
    bool checked_child(bool object) const {
        if (!object) return false;
        if (stack.empty()) return true;
        // The assets sit at depth two, inside "platforms".
        return stack.size() == 2 && stack[0].key == "platforms" && stack[1].object;
    }

    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start: {
                const bool object = event == Json::parse_event_t::object_start;
                stack.push_back({.object = object, .checked = checked_child(object), .keys = {}, .key = {}});
                break;
            }
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!stack.empty()) stack.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!stack.empty()) {
                    Frame& top = stack.back();
                    top.key = parsed.get<std::string>();
                    // Only a flag is set here; parsing runs on and read_manifest refuses the
                    // result afterwards.
                    if (top.checked && !top.keys.insert(top.key).second) repeated = true;
                }
                break;
            case Json::parse_event_t::value:
                break;
        }
        // Returning false would make the parser drop the value from the result.
        return true;
    }
};

base::Error unreadable(std::string cause) {
    return base::Error("the release's latest.json could not be read").with_cause(base::Error(std::move(cause)));
}

// An empty text passes; only a missing key and a value of another type are errors.
base::Result<std::string> required_string(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::unexpected(unreadable(fmt::format("\"{}\" is missing", key)));
    if (!found->is_string()) return std::unexpected(unreadable(fmt::format("\"{}\" is not a text", key)));
    return found->get<std::string>();
}

// The address and checksum are copied as written, without a look at their form.
base::Result<Asset> read_asset(const std::string& platform, const Json& value) {
    if (!value.is_object()) return std::unexpected(unreadable(fmt::format("\"{}\" is not an object", platform)));
    Asset asset;
    auto url = required_string(value, "url");
    if (!url) return std::unexpected(std::move(url.error()));
    auto sha = required_string(value, "sha256");
    if (!sha) return std::unexpected(std::move(sha.error()));
    asset.url = std::move(*url);
    asset.sha256 = std::move(*sha);
    if (const auto size = value.find("size"); size != value.end()) {
        // Negative numbers, fractions and numbers too large for 64 bits are not stored as unsigned
        // and end here. A written 0 is accepted and then reads the same as no size at all.
        if (!size->is_number_unsigned())
            return std::unexpected(unreadable(fmt::format("the size of \"{}\" is not a whole byte count", platform)));
        asset.size = size->get<std::uint64_t>();
    }
    return asset;
}

}  // namespace

std::string latest_release_page() { return fmt::format("{}/releases/latest", repository_page); }

// The order of this list is the order of the attempts, and a position in it is the `source` number
// used elsewhere. It is built on the first call.
const FeedConfig& release_sources() {
    static const FeedConfig config{
        .sources = {{
            {.name = "GitHub",
             .feed = fmt::format("{}/releases/latest/download/latest.json", repository_page),
             .downloads = fmt::format("{}/releases/download/", repository_page)},
            {.name = "the mirror",
             .feed = fmt::format("{}/quillmarch/latest/latest.json", mirror_host),
             .downloads = fmt::format("{}/quillmarch/releases/", mirror_host)},
            {.name = "the backup mirror",
             .feed = fmt::format("{}/quillmarch/latest/latest.json", backup_host),
             .downloads = fmt::format("{}/quillmarch/releases/", backup_host)},
        }},
        .key = std::string(release_key),
        .http = {},
    };
    return config;
}

// For example "TWE=" gives the two bytes "Ma" and leaves two zero bits, while "TWF=" leaves the
// bits 01 and is refused.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
    // An empty text passes and gives no bytes, so callers must check the length they need.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pads = 0;
    while (pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    if (pads > 2) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < text.size() - pads; ++i) {
        const int value = base64_value(text[i]);
        if (value < 0) return std::nullopt;
        // Old bits are never cleared; they shift out at the top, and only the lowest `held` bits
        // still count.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>((bits >> held) & 0xFF));
        }
    }
    // The bits left over must be zero, or two texts would give one value.
    if ((bits & ((1U << held) - 1)) != 0) return std::nullopt;
    return out;
}

base::Result<Manifest> read_manifest(std::string_view body) {
    // The library's events tell a repeated key of the manifest or an asset
    // from one among the platforms; what it refuses otherwise is worded by
    // our own reader, with its line and column.
    RepeatedKeys repeated;
    // The final false makes a syntax error give a discarded value instead of an exception. The
    // callback goes in by reference because the parser keeps a copy of what it is given, and the
    // flag would be set on that copy.
    Json json = Json::parse(body.begin(), body.end(), std::ref(repeated), false);
    if (json.is_discarded()) {
        // This second parse serves only the wording of the error; if that reader accepts the text,
        // the general wording is used.
        base::Result<base::Json> read = base::parse_json(body);
        return std::unexpected(unreadable(read ? std::string("it is not JSON") : read.error().message()));
    }
    if (repeated.repeated) return std::unexpected(unreadable("a key is given twice"));
    if (!json.is_object()) return std::unexpected(unreadable("it is not an object"));
    Manifest manifest;
    auto version = required_string(json, "version");
    if (!version) return std::unexpected(std::move(version.error()));
    manifest.version = std::move(*version);
    // A manifest without "platforms" is valid and leaves the map empty.
    if (const auto platforms = json.find("platforms"); platforms != json.end()) {
        if (!platforms->is_object()) return std::unexpected(unreadable("\"platforms\" is not an object"));
        for (const auto& [key, value] : platforms->items()) {
            auto asset = read_asset(key, value);
            if (!asset) return std::unexpected(std::move(asset.error()));
            manifest.platforms[key] = std::move(*asset);
        }
    }
    if (!is_plain_version(manifest.version))
        return std::unexpected(base::Error("the release's latest.json names no plain version"));
    return manifest;
}

base::Result<Manifest> verify_feed(std::string_view body, std::string_view signature, std::string_view key) {
    QM_TRY(lazy_libs::load(lazy_libs::Library::Crypto));
    const auto sig = decode_base64_strict(trimmed(signature));
    const auto public_key = decode_base64_strict(trimmed(key));
    // The order matters: both values must be present before their sizes are read, and the sizes
    // right before OpenSSL sees the bytes.
    if (!sig || !public_key || sig->size() != 64 || public_key->size() != 32 ||
        !ed25519_verifies(*public_key, *sig, body))
        return std::unexpected(base::Error(std::string(not_signed)));
    return read_manifest(body);
}

base::Result<ReleaseFeed> fetch_release_feed(std::size_t source, const FeedConfig& config) {
    // at() throws for a number beyond the last source.
    const UpdateSource& from = config.sources.at(source);
    auto body = http_get_limited(from.feed, feed_limit, config.http);
    if (!body) return std::unexpected(std::move(body.error()));
    auto signature = http_get_limited(from.feed + ".sig", signature_limit, config.http);
    if (!signature) return std::unexpected(std::move(signature.error()));
    // Invalid UTF-8 could only become U+FFFD, which no Base64 text holds, so
    // the raw bytes decide the same way.
    auto manifest = verify_feed(*body, *signature, config.key);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    return ReleaseFeed{.manifest = std::move(*manifest), .source = source};
}

base::Result<ReleaseFeed> check_release_feed(const FeedConfig& config) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < config.sources.size(); ++i) {
        auto feed = fetch_release_feed(i, config);
        // The first verified feed wins and later sources are not asked, even if they hold a newer
        // version.
        if (feed) return feed;
        const std::string text = feed.error().with_causes();
        QM_LOG_TO(log_target, base::log::Level::Info, "no update from {}: {}", config.sources[i].feed, text);
        kept.push_back(config.sources[i].name + ": " + text);
    }
    return std::unexpected(base::Error(fmt::format("no update source answered ({})", fmt::join(kept, "; "))));
}

}  // namespace workspace::updates
