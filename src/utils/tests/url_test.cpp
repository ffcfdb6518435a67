#include "utils/url/url.h"

#include <gtest/gtest.h>

namespace utils::url {
namespace {

TEST(Url, reads_as_browsers_do) {
    struct Case {
        std::string input;
        std::string href;
    };
    const Case cases[] = {
        {"http://EXAMPLE.com:80/a/./../b", "http://example.com/b"},
        {"http:\\\\example.com\\a", "http://example.com/a"},
        {"https://example.com:443", "https://example.com/"},
        {"  https://example.com/a b?c d#e f  ", "https://example.com/a%20b?c%20d#e%20f"},
        {"https://ex\tample.com/\n", "https://example.com/"},
        {"https://user:pa:ss@host/", "https://user:pa%3Ass@host/"},
        {"https://a@b@host/", "https://a%40b@host/"},
        {"https://bücher.de/", "https://xn--bcher-kva.de/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://[2001:db8:0:0:1:0:0:1]:8080/", "http://[2001:db8::1:0:0:1]:8080/"},
        {"http://example.com/%2e%2E/x/..", "http://example.com/"},
        {"https://example.com/?q='", "https://example.com/?q=%27"},
        {"foo://host/?q='", "foo://host/?q='"},
        {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        {"file:///C|/x", "file:///C:/x"},
        {"file://localhost/etc", "file:///etc"},
        {"HTTPS://h/", "https://h/"},
        {"ws://h:80/", "ws://h/"},
    };
    for (const Case& c : cases) {
        auto url = parse(c.input);
        ASSERT_TRUE(url) << c.input << ": " << url.error().message();
        EXPECT_EQ(url->href(), c.href) << c.input;
    }
}

TEST(Url, refuses_with_the_reason) {
    struct Case {
        std::string input;
        std::string reason;
    };
    const Case cases[] = {
        {"example.com", "relative URL without a base"},
        {"/a/b", "relative URL without a base"},
        {"https://", "empty host"},
        {"https://user@/", "empty host"},
        {"http://h:65536/", "invalid port number"},
        {"http://h:8x/", "invalid port number"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://a b/", "invalid domain character"},
    };
    for (const Case& c : cases) {
        auto url = parse(c.input);
        ASSERT_FALSE(url) << c.input << " read as " << url->href();
        EXPECT_EQ(url.error().message(), c.reason) << c.input;
    }
}

TEST(Url, form_pairs_decode_the_query) {
    EXPECT_EQ(form_pairs("a=1&&b=x+y%21&c&d=%FF"), (std::vector<std::pair<std::string, std::string>>{
                                                       {"a", "1"}, {"b", "x y!"}, {"c", ""}, {"d", "\uFFFD"}}));
}

}  // namespace
}  // namespace utils::url
