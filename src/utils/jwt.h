#pragma once

// JSON Web Tokens read on this machine: the three parts split and decoded,
// the claims that carry times, and an HMAC signature checked against a
// secret the user gives. Nothing is fetched or sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace utils {

struct UtilityRequest;

struct DecodedJwt {
    // As they stand in the token, '=' signs kept.
    std::string header_part;
    std::string payload_part;
    std::string signature_part;
    base::Json header;
    base::Json payload;
};

enum class SignatureVerdict : std::uint8_t { Valid, Mismatch, CannotCheck };
struct SignatureCheck {
    SignatureVerdict verdict = SignatureVerdict::Mismatch;
    std::string message;
};

[[nodiscard]] base::Result<DecodedJwt> decode_jwt(std::string_view text);
SignatureCheck check_jwt_signature(const DecodedJwt& token, std::string_view secret, bool secret_is_base64);
// A member that is a JSON integer fitting 64 signed bits, the only form a
// time claim takes.
std::optional<std::int64_t> integer_claim(const base::Json& object, std::string_view name);
// Whether the date library can write a time of that many seconds.
bool in_time_range(std::int64_t seconds);
// "Expires" for "exp"; none for a name without a friendly one.
std::optional<std::string_view> claim_label(std::string_view name);
// A string as its text, an array of strings joined by ", ", else compact JSON.
std::string json_value_text(const base::Json& value);
// Two spaces a level, members in the token's order.
std::string pretty_json(const base::Json& value);

[[nodiscard]] base::Result<std::string> run_jwt(const UtilityRequest& request);

}  // namespace utils
