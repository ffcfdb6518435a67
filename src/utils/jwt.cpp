/*
 * Decodes a JSON Web Token, checks its HMAC signature and turns its claims into readable text.
 * Decoding splits the token at its dots and parses the first two parts as JSON, while the
 * signature stays as text until a check is asked for. The check recomputes the MAC over the
 * original encoded parts, so the decoded token carries them beside the JSON. The text report joins
 * both steps and adds the time claims; a signature that does not match is part of the report, not
 * an error.
 */
#include "utils/jwt.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/text.h"
#include "utils/catalogue.h"
#include "utils/codec.h"
#include "utils/hash.h"
#include "utils/unix_time.h"

namespace utils {

namespace {

// Padding is dropped before decoding so that parts written with or without "=" are read alike.
std::string_view without_padding(std::string_view part) {
    while (!part.empty() && part.back() == '=') part.remove_suffix(1);
    return part;
}

// The number only tells the user which part failed; the cause says why.
base::Result<base::Json> decode_part(std::string_view part, int number) {
    auto bytes = base::base64_decode_symbols(without_padding(part), base::Base64Alphabet::UrlSafe);
    if (!bytes) return base::fail(base::Error(fmt::format("Part {} is not Base64", number)).with_cause(bytes.error()));
    auto value = base::parse_json(*bytes);
    if (!value) return base::fail(base::Error(fmt::format("Part {} is not JSON", number)).with_cause(value.error()));
    return std::move(*value);
}

// Empty pieces are kept, so "a.b." gives three parts with an empty last one, and an empty text
// gives one. The count can therefore be trusted to be the dots plus one. The views point into the
// caller's text.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

}  // namespace

base::Result<DecodedJwt> decode_jwt(std::string_view text) {
    text = base::trim_unicode_space(text);
    // The scheme name is removed so that an Authorization header's value can be pasted whole.
    if (text.size() >= 7 && (text.starts_with("Bearer ") || text.starts_with("bearer ")))
        text = base::trim_unicode_space(text.substr(7));
    const std::vector<std::string_view> parts = split_dots(text);
    if (parts.size() == 5) return base::fail("This is an encrypted token (JWE, five parts): only the key can read it.");
    if (parts.size() != 3) return base::fail("A JWT has three parts separated by dots.");
    // The parts are copied, so the token does not depend on the caller's text staying alive. The
    // signature part is not decoded here: a token with a malformed signature can still be read.
    DecodedJwt token{.header_part = std::string(parts[0]),
                     .payload_part = std::string(parts[1]),
                     .signature_part = std::string(parts[2]),
                     .header = {},
                     .payload = {}};
    token.header = QM_TRY(decode_part(parts[0], 1));
    token.payload = QM_TRY(decode_part(parts[1], 2));
    return token;
}

// Mismatch means the signature was compared or could not be decoded; CannotCheck means no verdict
// is possible, and its message says why. The signature is decoded before the algorithm is looked
// at, so undecodable Base64 is a Mismatch whatever alg says.
SignatureCheck check_jwt_signature(const DecodedJwt& token, std::string_view secret, bool secret_is_base64) {
    std::string key(secret);
    if (secret_is_base64) {
        auto decoded = base64_decode(secret);
        if (!decoded) return {SignatureVerdict::CannotCheck, "The secret is not Base64."};
        key = std::move(decoded->bytes);
    }
    // The MAC covers the encoded text exactly as received. Encoding the parsed JSON again could
    // change spacing or escapes and would break every valid signature.
    const std::string signing_input = token.header_part + "." + token.payload_part;
    auto signature = base::base64_decode_symbols(without_padding(token.signature_part), base::Base64Alphabet::UrlSafe);
    if (!signature) return {SignatureVerdict::Mismatch, {}};
    // The placeholder stays when the header is no object or its alg is missing or not a string. It
    // equals no supported name, so such a token ends as CannotCheck.
    std::string alg = "?";
    if (token.header.is_object())
        if (auto found = token.header.find("alg"); found != token.header.end() && found->is_string())
            alg = found->get<std::string>();
    if (alg == "none") return {SignatureVerdict::CannotCheck, "This token is not signed (alg none)."};
    // Three names reach the MAC: HS256 keeps this default, HS384 and HS512 replace it, and any
    // other returns before a key is used.
    HmacAlgorithm algorithm = HmacAlgorithm::Sha256;
    if (alg == "HS384")
        algorithm = HmacAlgorithm::Sha384;
    else if (alg == "HS512")
        algorithm = HmacAlgorithm::Sha512;
    else if (alg != "HS256")
        return {SignatureVerdict::CannotCheck,
                fmt::format("{} is checked with the issuer's public key, not a secret.", alg)};
    // hmac calls OpenSSL directly and aborts if it fails, so the library must be loaded before it.
    if (auto loaded = load_digests(); !loaded) return {SignatureVerdict::CannotCheck, loaded.error().message()};
    // The MAC is 32, 48 or 64 bytes by algorithm. CRYPTO_memcmp then takes the same time wherever
    // the bytes differ.
    const std::string mac = hmac(algorithm, key, signing_input);
    // The lengths first: a short signature is no match, not a read past its end.
    if (signature->size() != mac.size() || CRYPTO_memcmp(signature->data(), mac.data(), mac.size()) != 0)
        return {SignatureVerdict::Mismatch, {}};
    return {SignatureVerdict::Valid, {}};
}

std::optional<std::int64_t> integer_claim(const base::Json& object, std::string_view name) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(std::string(name));
    if (found == object.end()) return std::nullopt;
    // The unsigned case goes first because the JSON library also counts unsigned numbers as
    // integers. A value of 2^63 or more would turn negative in the cast, so it gives none. A
    // number written as 1.7e9 is a float and gives none as well.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return std::nullopt;
}

bool in_time_range(std::int64_t seconds) { return seconds >= earliest_seconds && seconds <= latest_seconds; }

std::optional<std::string_view> claim_label(std::string_view name) {
    struct Friendly {
        std::string_view claim;
        std::string_view label;
    };
    static constexpr Friendly names[] = {
        {"iss", "Issuer"},     {"sub", "Subject"},  {"aud", "Audience"}, {"exp", "Expires"},
        {"nbf", "Not before"}, {"iat", "Issued"},   {"jti", "Token id"}, {"azp", "Authorized party"},
        {"scp", "Scopes"},     {"scope", "Scopes"}, {"sid", "Session"},  {"name", "Name"},
        {"nonce", "Nonce"},    {"email", "Email"},  {"roles", "Roles"},  {"auth_time", "Signed in"},
    };
    // Names are compared exactly, case included.
    for (const Friendly& entry : names)
        if (entry.claim == name) return entry.label;
    return std::nullopt;
}

std::string json_value_text(const base::Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // An empty array passes this test as well and gives an empty text, not "[]".
    if (value.is_array() && std::ranges::all_of(value, [](const base::Json& e) { return e.is_string(); })) {
        std::string out;
        for (const base::Json& element : value) {
            if (!out.empty()) out += ", ";
            out += element.get<std::string>();
        }
        return out;
    }
    // The replace handler puts a substitution character for invalid UTF-8, where the default would
    // throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string pretty_json(const base::Json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

base::Result<std::string> run_jwt(const UtilityRequest& request) {
    const DecodedJwt token = QM_TRY(decode_jwt(request.text));
    std::string out = fmt::format("Header:\n{}\nClaims:\n{}", pretty_json(token.header), pretty_json(token.payload));
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    for (std::string_view name : {"iat", "nbf", "exp"}) {
        const std::optional<std::int64_t> seconds = integer_claim(token.payload, name);
        // format_iso_utc is only given times in the supported range. A claim outside it still
        // shows in the JSON above, just without a date line.
        if (!seconds || !in_time_range(*seconds)) continue;
        std::string suffix;
        // Only exp is judged against the clock. With exp 1000 and the clock at 1000.5 s, 1000e9 is
        // less than 1000.5e9 nanoseconds, so it has expired. The product is taken in 128 bits
        // because 64 would overflow beyond about 9.2e9 seconds.
        if (name == "exp") {
            // An expiry within the current second has passed.
            const bool expired = static_cast<__int128>(*seconds) * 1'000'000'000 < static_cast<__int128>(now_ns);
            suffix = expired ? " (expired)" : " (still valid)";
        }
        out += fmt::format("\n{}: {}{}", name, format_iso_utc(*seconds, 0), suffix);
    }
    const std::string_view secret = base::trim_unicode_space(request.second);
    if (!secret.empty()) {
        // The secret is used as its trimmed text, never decoded from Base64 here.
        const SignatureCheck check = check_jwt_signature(token, secret, false);
        switch (check.verdict) {
            case SignatureVerdict::Valid:
                out += "\nSignature: valid";
                break;
            case SignatureVerdict::Mismatch:
                out += "\nSignature: does NOT match this secret";
                break;
            case SignatureVerdict::CannotCheck:
                out += "\nSignature: not checked. " + check.message;
                break;
        }
    }
    return out;
}

}  // namespace utils
