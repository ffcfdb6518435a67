/*
 * Checks how a JSON Web Token is split, decoded, described and verified. The helpers build tokens
 * from readable JSON and sign them with the project's own HMAC, so a case can change one part and
 * leave the rest intact. Most checks go through the catalogue entry "jwt" and compare the text a
 * user would see; the rest call the decoding, signature and claim functions directly. A signature
 * verdict, when there is one, is the last line of that text.
 */
#include "utils/jwt.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "utils/catalogue.h"
#include "utils/hash.h"

namespace utils {
namespace {

// Encodes one token part as Base64url and strips the padding, as the JWT format requires.
std::string part(std::string_view json) {
    std::string encoded = base::base64_encode(json, base::Base64Alphabet::UrlSafe);
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    return encoded;
}

// A token signed with HS256 under `secret`, or with the signature given.
std::string token(std::string_view header, std::string_view payload, std::string_view secret,
                  std::optional<std::string> signature = std::nullopt) {
    // The MAC covers the encoded header and payload with the dot between them, not the raw JSON. A
    // signature passed in is appended exactly as given, which lets a test supply text that is not
    // Base64.
    const std::string input = part(header) + "." + part(payload);
    return input + "." + (signature ? *signature : part(hmac(HmacAlgorithm::Sha256, secret, input)));
}

// Folds success and failure into one string, so a table row can expect either; failures start with
// "error: ".
std::string run(std::string text, std::string secret = {}) {
    auto out = run_utility("jwt", {.text = std::move(text), .second = std::move(secret), .mode = 0});
    return out ? *out : "error: " + out.error().with_causes();
}

// Without a newline, rfind returns npos, and adding 1 wraps to 0, so the whole text is returned.
std::string last_line(const std::string& text) { return text.substr(text.rfind('\n') + 1); }

TEST(JwtReading, prefixes_parts_and_faults) {
    const std::string good = token(R"({"alg":"HS256"})", R"({"sub":"ann"})", "s3cret");
    struct Case {
        std::string text;
        std::string answer_start;
    };
    // Only "Bearer " and "bearer " followed by a space are removed; other spellings stay in part 1
    // and break its Base64. An empty part decodes to nothing and so fails later, as JSON. In the
    // last row the padding is wrong on both parts, one sign where two belong and two where none
    // do, and it is still accepted. Claims may also be an array.
    const Case cases[] = {
        {good, "Header:\n{\n  \"alg\": \"HS256\"\n}\nClaims:\n{\n  \"sub\": \"ann\"\n}"},
        {"Bearer " + good, "Header:"},
        {"  \n\nbearer " + good + "\n\n", "Header:"},
        {"BEARER " + good, "error: Part 1 is not Base64: "},
        {"Bearer\t" + good, "error: Part 1 is not Base64: "},
        {good.substr(0, 5) + "\n" + good.substr(5), "error: Part 1 is not Base64: "},
        {"a.b", "error: A JWT has three parts separated by dots."},
        {"a.b.c.d", "error: A JWT has three parts separated by dots."},
        {"", "error: A JWT has three parts separated by dots."},
        {"a.b.c.d.e", "error: This is an encrypted token (JWE, five parts): only the key can read it."},
        {part(R"({"alg":"HS256"})") + "..sig", "error: Part 2 is not JSON: "},
        {part("{} x") + "." + part("[1]") + ".", "error: Part 1 is not JSON: "},
        {part("{}\n ") + "=." + part("[1]") + "==.", "Header:\n{}\nClaims:\n[\n  1\n]"},
    };
    // Only the start is compared, because these errors go on with the decoder's own reason.
    for (const Case& c : cases) EXPECT_TRUE(run(c.text).starts_with(c.answer_start)) << c.text << "\n" << run(c.text);
}

TEST(JwtReading, time_claims_in_utc) {
    // The exp value is the last second that gets a date. nbf is written as a floating-point
    // number, so it has no row; the search for "nbf: " cannot hit the JSON above, where a quote
    // follows the name.
    const std::string answer =
        run(token(R"({"alg":"HS256"})", R"({"iat":1700000000,"nbf":1.7e9,"exp":253402207200})", "k"));
    EXPECT_NE(answer.find("\niat: 2023-11-14T22:13:20Z\nexp: 9999-12-30T22:00:00Z (still valid)"), std::string::npos)
        << answer;
    EXPECT_EQ(answer.find("nbf: "), std::string::npos);
    EXPECT_EQ(last_line(run(token(R"({"alg":"HS256"})", R"({"exp":1000})", "k"))),
              "exp: 1970-01-01T00:16:40Z (expired)");
    // One second past the limit, and a time given as a string, both lose their rows, so the text
    // ends with the closing brace of the claims.
    const std::string outside = run(token(R"({"alg":"HS256"})", R"({"exp":253402207201,"iat":"1700000000"})", "k"));
    EXPECT_EQ(last_line(outside), "}");
}

TEST(JwtSignature, hmac_names_lengths_and_secrets) {
    const std::string header = R"({"alg":"HS256","typ":"JWT"})";
    const std::string payload = R"({"sub":"1"})";
    const std::string good = token(header, payload, "s3cret");
    struct Case {
        std::string token;
        std::string secret;
        std::string line;
    };
    // A SHA-256 MAC has 32 bytes; this one is a byte short, and must give a mismatch rather than
    // an error.
    const std::string short_mac = part(std::string(31, 'x'));
    // The secret is trimmed before use. Algorithm names are case-sensitive, so hs256 is treated
    // like an unknown one, and a missing name shows as a question mark. A token with alg none
    // counts as unsigned only while its signature part is empty.
    const Case cases[] = {
        {good, "s3cret", "Signature: valid"},
        {good, "  s3cret  ", "Signature: valid"},
        {good, "s3creT", "Signature: does NOT match this secret"},
        {token(header, payload, "", short_mac), "s3cret", "Signature: does NOT match this secret"},
        {token(header, payload, "", "!!"), "s3cret", "Signature: does NOT match this secret"},
        {token(R"({"alg":"hs256"})", payload, "s3cret"), "s3cret",
         "Signature: not checked. hs256 is checked with the issuer's public key, not a secret."},
        {token(R"({"alg":"RS256"})", payload, "s3cret"), "s3cret",
         "Signature: not checked. RS256 is checked with the issuer's public key, not a secret."},
        {token(R"({"typ":"JWT"})", payload, "s3cret"), "s3cret",
         "Signature: not checked. ? is checked with the issuer's public key, not a secret."},
        {token(R"({"alg":"none"})", payload, "", ""), "x",
         "Signature: not checked. This token is not signed (alg none)."},
        {token(R"({"alg":"none"})", payload, "", "!!"), "x", "Signature: does NOT match this secret"},
    };
    for (const Case& c : cases) EXPECT_EQ(last_line(run(c.token, c.secret)), c.line) << c.token;
    // A secret of spaces is empty after trimming, so no signature line is written at all.
    EXPECT_EQ(last_line(run(good, "   ")), "}");

    // HS384 and HS512, a key of one space, and a Base64 secret.
    for (auto [alg, algorithm] :
         {std::pair{"HS384", HmacAlgorithm::Sha384}, std::pair{"HS512", HmacAlgorithm::Sha512}}) {
        // The doubled braces are how fmt writes literal ones.
        const std::string input = part(fmt::format(R"({{"alg":"{}"}})", alg)) + "." + part(payload);
        auto decoded = decode_jwt(input + "." + part(hmac(algorithm, " ", input)));
        ASSERT_TRUE(decoded);
        // Called directly, the check uses the secret untrimmed, so a single space is a real key.
        // An empty secret gives a mismatch here, and the last argument says that the secret is
        // itself Base64.
        EXPECT_EQ(check_jwt_signature(*decoded, " ", false).verdict, SignatureVerdict::Valid) << alg;
        EXPECT_EQ(check_jwt_signature(*decoded, "", false).verdict, SignatureVerdict::Mismatch) << alg;
        EXPECT_EQ(check_jwt_signature(*decoded, "IA==", true).verdict, SignatureVerdict::Valid) << alg;
    }
    auto broken = decode_jwt(token(header, payload, "", "!!"));
    ASSERT_TRUE(broken);
    // Both the signature and the secret are unreadable here, and the secret's problem is the one
    // reported.
    const SignatureCheck not_base64 = check_jwt_signature(*broken, "%%", true);
    EXPECT_EQ(not_base64.verdict, SignatureVerdict::CannotCheck);
    EXPECT_EQ(not_base64.message, "The secret is not Base64.");
}

TEST(JwtClaims, friendly_names_and_value_texts) {
    EXPECT_EQ(claim_label("exp"), "Expires");
    EXPECT_EQ(claim_label("Exp"), std::nullopt);
    EXPECT_EQ(json_value_text(base::Json::parse(R"(["a","b"])")), "a, b");
    // Only an array made up of strings is joined with commas; a mixed one stays JSON.
    EXPECT_EQ(json_value_text(base::Json::parse(R"(["a",1])")), R"(["a",1])");
    EXPECT_EQ(json_value_text(base::Json::parse(R"("x")")), "x");
    EXPECT_EQ(json_value_text(base::Json::parse("1.5")), "1.5");
    EXPECT_EQ(integer_claim(base::Json::parse(R"({"exp":1.7e9})"), "exp"), std::nullopt);
    EXPECT_EQ(integer_claim(base::Json::parse(R"({"exp":-5})"), "exp"), -5);
    // This is 2^64 - 1, too large for a signed 64-bit integer, so the claim is refused instead of
    // wrapping to -1.
    EXPECT_EQ(integer_claim(base::Json::parse(R"({"exp":18446744073709551615})"), "exp"), std::nullopt);
}

}  // namespace
}  // namespace utils
