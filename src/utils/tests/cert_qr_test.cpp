#include "utils/cert_qr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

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
    const std::string text = run_x509({.text = "a comment\n" + one + two, .second = "", .mode = 0}).value();
    EXPECT_TRUE(text.starts_with("Certificate 1\nSubject:    CN=one.example\nIssuer:     CN=one.example\n")) << text;
    EXPECT_NE(text.find("Names:      one.example, 10.0.0.1\nKey:        RSA 2048 bits\n"), std::string::npos) << text;
    EXPECT_TRUE(text.find("(valid, 29 days left)") != std::string::npos ||
                text.find("(valid, 30 days left)") != std::string::npos);
    EXPECT_NE(text.find("\n\nCertificate 2\nSubject:    CN=two.example\n"), std::string::npos);
    EXPECT_NE(text.find("Names:      none\n"), std::string::npos);
    EXPECT_NE(text.find("CA:         yes\n"), std::string::npos);
    EXPECT_FALSE(text.ends_with("\n"));

    const std::string der = make_certificate(dir, "three.example", "", true);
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
    EXPECT_EQ(format_cert_time(0), "1970-01-01 00:00 UTC");
    EXPECT_EQ(format_cert_time(1792832400), "2026-10-24 09:00 UTC");
    EXPECT_EQ(format_cert_time(253402207201), "253402207201");
}

TEST(QrText, draws_the_code_in_half_blocks) {
    const std::string light = run_qr({.text = "a", .second = "", .mode = 1}).value();
    const std::string dark = run_qr({.text = "a", .second = "", .mode = 0}).value();
    std::vector<std::string> rows;
    std::stringstream lines(light);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 15u);
    for (const std::string& row : rows) EXPECT_EQ(base::utf8_char_count(row), 29u);
    EXPECT_EQ(rows[0], std::string(29, ' '));
    std::string full;
    for (int i = 0; i < 29; ++i) full += "█";
    EXPECT_TRUE(dark.starts_with(full + "\n" + full + "\n"));
    EXPECT_TRUE(run_qr({.text = " ", .second = "", .mode = 0}).has_value());
    EXPECT_EQ(run_qr({.text = "", .second = "", .mode = 0}).error().message(), "Type the text or link to encode.");
    EXPECT_EQ(run_qr({.text = std::string(4000, 'x'), .second = "", .mode = 0}).error().message(),
              "Cannot make a QR code of this: data too long");
}

}  // namespace
}  // namespace utils
