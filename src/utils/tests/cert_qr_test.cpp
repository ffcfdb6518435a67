/*
 * Tests reading and describing X.509 certificates, and drawing QR codes as text. Most certificates
 * are made on the spot by the openssl command in a temporary folder, and a test is skipped when
 * openssl cannot make them. Validity and malformed input are checked with hand-built values, so
 * those expectations do not hang on the clock. The QR test needs no outside tool and checks size,
 * polarity and the refusal of empty or oversized text.
 */
#include "utils/cert_qr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <variant>

#include "base/utf8.h"
#include "test_support/temp_dir.h"

namespace utils {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A self-signed certificate made by openssl in the scratch folder.
std::string make_certificate(const qm_test::TempDir& dir, const std::string& name, const std::string& extra,
                             bool der = false) {
    // The name serves both as the common name and as the stem of the .key, .pem and .der files, so
    // a test can read the key back later. An empty result means that openssl failed, and callers
    // must check for it.
    const std::string base = (dir.path() / name).string();
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=" + name + " -keyout " +
                                base + ".key -out " + base + ".pem " + extra + " >/dev/null 2>&1" +
                                (der ? " && openssl x509 -in " + base + ".pem -outform DER -out " + base + ".der" : "");
    if (std::system(command.c_str()) != 0) return {};
    return read_file(base + (der ? ".der" : ".pem"));
}

TEST(Certificates, a_chain_is_described_block_by_block) {
    qm_test::TempDir dir;
    const std::string one = make_certificate(dir, "one.example", "-addext subjectAltName=DNS:one.example,IP:10.0.0.1");
    const std::string two = make_certificate(dir, "two.example", "");
    if (one.empty() || two.empty()) GTEST_SKIP() << "openssl could not make a certificate here";
    // The comment line in front shows that text before the first block is passed over.
    const std::string text = run_x509({.text = "a comment\n" + one + two, .second = "", .mode = 0}).value();
    EXPECT_TRUE(text.starts_with("Certificate 1\nSubject:    CN=one.example\nIssuer:     CN=one.example\n")) << text;
    EXPECT_NE(text.find("Names:      one.example, 10.0.0.1\nKey:        rsaEncryption 2048 bits\n"), std::string::npos)
        << text;
    // The certificate lasts 30 days from its making. As soon as a second has passed, fewer than 30
    // whole days are left, so either number is right.
    EXPECT_TRUE(text.find("(valid, 29 days left)") != std::string::npos ||
                text.find("(valid, 30 days left)") != std::string::npos);
    EXPECT_NE(text.find("\n\nCertificate 2\nSubject:    CN=two.example\n"), std::string::npos);
    EXPECT_NE(text.find("Names:      none\n"), std::string::npos);
    EXPECT_NE(text.find("CA:         yes\n"), std::string::npos);
    EXPECT_FALSE(text.ends_with("\n"));

    const std::string der = make_certificate(dir, "three.example", "", true);
    // Makes sure the sample really is binary, since a PEM text here would leave the DER path
    // untested.
    ASSERT_FALSE(base::is_valid_utf8(der) && der.find("-----BEGIN") != std::string::npos);
    EXPECT_EQ(read_certificates(der).value().front().subject, "CN=three.example");
    EXPECT_EQ(run_x509({.text = read_file(dir.path() / "one.example.key"), .second = "", .mode = 0}).error().message(),
              "There is no certificate here (-----BEGIN CERTIFICATE-----); a key or request is not read.");
}

TEST(Certificates, validity_is_told_in_whole_days) {
    struct Case {
        std::int64_t not_before, not_after;
        std::string status;
    };
    const std::int64_t now = 1'800'000'000;
    // The last second still counts as valid: not_after equal to now gives 0 days left. Days left
    // round down, so 172799 seconds, one short of two days, give 1. Days since expiry round up: 1
    // second gives 1 and 86401 seconds give 2.
    const Case cases[] = {
        {now - 10, now, "(valid, 0 days left)"},         {now - 10, now - 1, "(expired 1 days ago)"},
        {now - 10, now + 86400, "(valid, 1 days left)"}, {now - 10, now + 172799, "(valid, 1 days left)"},
        {now + 1, now + 999999, "(not valid yet)"},      {now - 10, now - 86401, "(expired 2 days ago)"},
    };
    for (const Case& c : cases) {
        CertInfo cert;
        cert.not_before = c.not_before;
        cert.not_after = c.not_after;
        EXPECT_NE(describe_certificates({cert}, now).find(c.status), std::string::npos) << c.status;
    }
    EXPECT_EQ(utc_minutes(0), "1970-01-01 00:00 UTC");
    EXPECT_EQ(utc_minutes(1792832400), "2026-10-24 09:00 UTC");
    // A time this late comes back as the bare number of seconds, not as a date.
    EXPECT_EQ(utc_minutes(253402207201), "253402207201");
}

// Runs openssl in the scratch folder; false when it could not.
bool openssl(const qm_test::TempDir& dir, const std::string& args) {
    const std::string command = "cd '" + dir.path().string() + "' && openssl " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Covers facts that depend on the stored bytes. The P-521 point takes 133 bytes: one byte for the
// form and two coordinates of 66, and 66 * 8 gives the 528 bits expected below, not 521.
TEST(Certificates, facts_follow_the_certificate_as_stored) {
    qm_test::TempDir dir;
    if (!openssl(dir,
                 "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-521 -nodes -days 3 -set_serial 0x80 "
                 "-multivalue-rdn -subj '/C=DE/O=Example/OU=Web+CN=Test Server/emailAddress=ann@example.org' "
                 "-addext 'subjectAltName=DNS:a.example,IP:192.0.2.1,IP:2001:db8::1,email:ann@example.org,"
                 "URI:https://a.example/' -keyout ec.key -out ec.pem") ||
        !openssl(dir, "req -x509 -newkey ed25519 -nodes -days 3 -subj /O=NoName -keyout ed.key -out ed.pem") ||
        !openssl(dir, "x509 -in ec.pem -outform DER -out ec.der"))
        GTEST_SKIP() << "openssl could not make the certificates here";
    const std::vector<CertInfo> ec = read_certificates(read_file(dir.path() / "ec.pem")).value();
    ASSERT_EQ(ec.size(), 1u);
    // The plus sign joins two attributes of one multi-valued name part; commas separate the parts.
    EXPECT_EQ(ec[0].subject, "C=DE, O=Example, OU=Web + CN=Test Server, emailAddress=ann@example.org");
    EXPECT_EQ(ec[0].subject_cn, "Test Server");
    EXPECT_TRUE(ec[0].self_issued);
    EXPECT_TRUE(ec[0].ca);  // openssl req marks its self-signed certificates as authorities
    // DNS names and addresses stand bare, while the mail address and the URI are wrapped in the
    // name of their kind.
    EXPECT_EQ(ec[0].names, (std::vector<std::string>{"a.example", "192.0.2.1", "2001:db8::1",
                                                     "RFC822Name(ann@example.org)", "URI(https://a.example/)"}));
    // The size follows the stored point, 133 bytes, not the curve.
    EXPECT_EQ(ec[0].key, "id-ecPublicKey 528 bits");
    EXPECT_EQ(ec[0].signature, "ecdsa-with-SHA256");
    // DER integers are signed, so 0x80 is stored with a zero byte in front to stay positive, and
    // the serial shows that byte.
    EXPECT_EQ(ec[0].serial, "00:80");
    // Two hex digits and a colon per byte, less the last colon: 95 characters for the 32 bytes of
    // SHA-256 and 59 for the 20 of SHA-1.
    EXPECT_EQ(ec[0].sha256.size(), 32u * 3 - 1);
    EXPECT_EQ(ec[0].sha1.size(), 20u * 3 - 1);

    // Bytes after a DER certificate are read past but fingerprinted.
    const std::string der = read_file(dir.path() / "ec.der");
    const CertInfo plain = read_certificates(der).value().front();
    EXPECT_EQ(plain.sha256, ec[0].sha256);
    // The added bytes do not stop the parsing, but they change the fingerprint, which therefore
    // covers the input as given.
    EXPECT_NE(read_certificates(der + "extra").value().front().sha256, ec[0].sha256);

    const CertInfo ed = read_certificates(read_file(dir.path() / "ed.pem")).value().front();
    EXPECT_EQ(ed.key, "ed25519");
    // Without a common name the field is empty as an optional, which differs from a common name
    // that is an empty string.
    EXPECT_EQ(ed.subject_cn, std::nullopt);
    EXPECT_EQ(colon_hex("\x01\xab"), "01:AB");
}

TEST(Certificates, reading_stops_at_the_first_fault_with_its_message) {
    qm_test::TempDir dir;
    const std::string one = make_certificate(dir, "one.example", "");
    if (one.empty()) GTEST_SKIP() << "openssl could not make a certificate here";
    const std::string key = read_file(dir.path() / "one.example.key");
    std::string crlf;
    for (char c : one) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The base64 lines alone: from after the first line feed up to the closing marker, with the
    // last line feed kept.
    const std::string body = one.substr(one.find('\n') + 1, one.find("-----END") - one.find('\n') - 1);
    // Puts two spaces before each line of the PEM, after a first line of plain text so that the
    // indentation is not at the very start of the input. The loop relies on the PEM ending in a
    // line feed: `end` must be found each time for `at` to move on.
    std::string indented = "x\n";
    for (std::size_t at = 0, end; at < one.size(); at = end + 1) {
        end = one.find('\n', at);
        indented += "  " + one.substr(at, end - at + 1);
    }
    const std::string ask =
        "Paste a certificate in PEM form (-----BEGIN CERTIFICATE-----), or open a .pem, .crt or "
        ".cer file.";
    const std::string none =
        "There is no certificate here (-----BEGIN CERTIFICATE-----); a key or request is not read.";
    struct Case {
        std::string name;
        std::string input;
        // Either the number of certificates read or the exact error message.
        std::variant<std::size_t, std::string> outcome;
    };
    // The first case shows that a key between two certificates is skipped and trailing text
    // ignored. An indented marker is not taken for a block, so that case gets the same message as
    // a lone key, while a body without markers gets the request to paste a certificate. Once a
    // block has begun, a fault in it is an error of its own.
    const Case cases[] = {
        {"a chain around a key", "notes\n" + one + key + one + "trailer", std::size_t{2}},
        {"line feeds with carriage returns", crlf, std::size_t{1}},
        {"a key alone", key, none},
        {"an indented block", indented, none},
        {"no closing dashes", "-----BEGIN CERTIFICATE\nMIIB\n-----END CERTIFICATE-----\n",
         "Not a PEM block: invalid header"},
        {"cut short", one.substr(0, one.find("-----END")), "Not a PEM block: incomplete PEM"},
        {"a body line with spaces", "-----BEGIN CERTIFICATE-----\n  " + body + "-----END CERTIFICATE-----\n",
         "Not a PEM block: base64 decode error"},
        {"a body alone", body, ask},
        {"nothing", "", ask},
    };
    for (const Case& c : cases) {
        auto read = read_certificates(c.input);
        if (const auto* count = std::get_if<std::size_t>(&c.outcome)) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().message();
            EXPECT_EQ(read->size(), *count) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().message(), std::get<std::string>(c.outcome)) << c.name;
        }
    }
    // The markers and the base64 are sound here, so the failure comes from parsing the decoded
    // bytes. Just the start of the message is compared, as the rest tells where the parser
    // stopped.
    auto broken = read_certificates("-----BEGIN CERTIFICATE-----\nMIIBAAAA\n-----END CERTIFICATE-----\n");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message().starts_with("Not a valid certificate: Parsing ")) << broken.error().message();
}

// The smallest QR code is 21 modules wide, and a margin of 4 on both sides makes 29. A line of
// text holds two module rows, so 29 rows need 15 lines, the last one half used.
TEST(QrText, draws_the_code_in_half_blocks) {
    const std::string light = run_qr({.text = "a", .second = "", .mode = 1}).value();
    const std::string dark = run_qr({.text = "a", .second = "", .mode = 0}).value();
    std::vector<std::string> rows;
    std::stringstream lines(light);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 15u);
    for (const std::string& row : rows) EXPECT_EQ(base::utf8_char_count(row), 29u);
    // In mode 1 the margin is blank; in mode 0 it is drawn as full blocks. Its 4 module rows fill
    // the first two lines, which is what the check on `dark` compares.
    EXPECT_EQ(rows[0], std::string(29, ' '));
    std::string full;
    for (int i = 0; i < 29; ++i) full += "█";
    EXPECT_TRUE(dark.starts_with(full + "\n" + full + "\n"));
    // The text is not trimmed: a single space is encoded, and only empty text is refused.
    EXPECT_TRUE(run_qr({.text = " ", .second = "", .mode = 0}).has_value());
    EXPECT_EQ(run_qr({.text = "", .second = "", .mode = 0}).error().message(), "Type the text or link to encode.");
    // The largest QR code holds 2953 bytes, so 4000 cannot fit at any size.
    EXPECT_EQ(run_qr({.text = std::string(4000, 'x'), .second = "", .mode = 0}).error().message(),
              "Cannot make a QR code of this: data too long");
}

}  // namespace
}  // namespace utils
