/*
 * Sends raw bytes to a running server and looks for pieces of the raw answer, so that malformed,
 * doubled and pipelined requests can be tried that a client library would not send. The fixture
 * fills a site with files, links and a pipe, and a table of cases runs over it. Further tests
 * follow the entity tag, the script put into pages and a body cut short. The last two need no
 * server: one feeds a request reader through a socket pair to find its exact limits, the other
 * calls the path, range, redirect and type helpers directly.
 */
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "artifact_server/routes.h"
#include "served.h"

namespace artifacts {
namespace {

using testing::ask;
using testing::Served;

// `status` is compared with the start of the answer and ends in a space, so the whole code has to
// match. `present` and `absent` are looked for anywhere, in head and body alike, and in a
// pipelined case across all the answers.
struct RawCase {
    const char* name;
    std::string request;
    const char* status;
    std::vector<std::string> present;
    std::vector<std::string> absent = {};
};

class HttpTest : public ::testing::Test {
protected:
    // The entry page mixes upper and lower case and gives its head tag an attribute, so finding
    // the place for the script cannot rest on a plain "<head>". data.txt holds ten bytes, each its
    // own offset, so a range's body shows which bytes were taken.
    void SetUp() override {
        served.site("index.html", "<!doctype html><HTML lang=en><Head data-x=1><title>Plan</title></Head></HTML>");
        served.site("data.txt", "0123456789");
        served.site("docs/index.html", "<p>docs</p>");
        served.site("my notes/a.txt", "a");
        served.site("app.js", "let x = 1;");
        // Leads out of the site folder to the artifact's own description and must not be served,
        // whereas the next two links stay inside the site and are followed, one by an absolute
        // path and one by a relative one.
        std::filesystem::create_symlink(served.dir.path() / "Plan/artifact.json", served.folder / "site/out.json");
        std::filesystem::create_symlink(served.folder / "site/data.txt", served.folder / "site/in.txt");
        std::filesystem::create_symlink("docs", served.folder / "site/guide");
        // Opening a pipe for reading waits until someone writes to it, and nobody does here: a
        // server that simply opened the file would hang on this request.
        ASSERT_EQ(::mkfifo((served.folder / "site/pipe.txt").c_str(), 0600), 0);
    }

    // `extra` is put in as it is, so each header line in it must bring its own line end; the last
    // "\r\n" closes the head.
    std::string get(const std::string& path, const std::string& extra = "") const {
        return "GET " + path + " HTTP/1.1\r\nHost: " + served.host() + "\r\n" + extra + "\r\n";
    }

    Served served;
};

// Both helpers need an answer that has the blank line after its head. The head keeps that line's
// four characters, and the body starts right behind them.
std::string head_of(const std::string& answer) { return answer.substr(0, answer.find("\r\n\r\n") + 4); }
std::string body_of(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

// Besides plain files this fixes the fallbacks: a path without a dot that names nothing gets the
// entry page, one with a dot gets 404, and the favicon an empty 204. A range that cannot be met,
// or a list of two, is answered with the whole file and 200. Pipelined answers must follow each
// other without a byte between them, and after "Connection: CLOSE" the second request stays
// unanswered.
TEST_F(HttpTest, raw_requests_get_their_answers) {
    const std::string host = served.host();
    const std::string port = std::to_string(served.port);
    // Several malformed requests carry no Host and still get the message about their form, so the
    // form is judged before the host. The declared body of 268435457 bytes is 256 MB and one byte,
    // refused from its length alone, as no body is sent. The NUL case gives its length, 13,
    // because a string built from the bare literal would end at the NUL: nine characters up to
    // "a", then the NUL, "b" and the line end.
    const std::vector<RawCase> cases = {
        {"no host", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 ", {"Connection: close", "The request names no host."}},
        {"foreign host (rebinding)",
         "GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n",
         "HTTP/1.1 403 ",
         {"Connection: close"}},
        {"localhost in capitals",
         "GET /data.txt HTTP/1.1\r\nHost: LOCALHOST:" + port + "\r\n\r\n",
         "HTTP/1.1 200 ",
         {"0123456789", "X-Content-Type-Options: nosniff", "Accept-Ranges: bytes"}},
        {"127.0.0.1 on another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", "HTTP/1.1 403 ", {}},
        {"the own host, then a foreign one",
         "GET /data.txt HTTP/1.1\r\nHost: " + host + "\r\nhost: evil.example:" + port + "\r\n\r\n",
         "HTTP/1.1 400 ",
         {"the request names more than one host"},
         {"0123456789"}},
        {"entry page gets the script after its head tag",
         get("/"),
         "HTTP/1.1 200 ",
         {"<Head data-x=1><script src=\"/_artifact/client.js\"></script><title>",
          "Content-Type: text/html; charset=utf-8", "-p\""},
         {"Accept-Ranges"}},
        {"a route without a dot falls back to the entry", get("/settings"), "HTTP/1.1 200 ", {"<title>Plan"}},
        {"a missing file with a dot", get("/x.png"), "HTTP/1.1 404 ", {"The artifact has no such file."}},
        {"missing favicon", get("/favicon.ico"), "HTTP/1.1 204 ", {"Content-Length: 0"}, {"Content-Type"}},
        {"folder without slash", get("/docs"), "HTTP/1.1 301 ", {"Location: /docs/"}},
        {"folder with slash serves its index", get("/docs/"), "HTTP/1.1 200 ", {"<p>docs</p>"}},
        {"encoded space redirected escaped", get("/my%20notes"), "HTTP/1.1 301 ", {"Location: /my%20notes/"}},
        {"encoded dot-dot", get("/%2e%2e/artifact.json"), "HTTP/1.1 404 ", {}},
        {"encoded slash then dot-dot", get("/docs%2f..%2f..%2fartifact.json"), "HTTP/1.1 404 ", {}},
        {"hidden segment", get("/.keep"), "HTTP/1.1 404 ", {}},
        {"backslash in a segment", get("/a%5cb.txt"), "HTTP/1.1 404 ", {}},
        {"link out of the site", get("/out.json"), "HTTP/1.1 404 ", {}},
        {"link inside the site", get("/in.txt"), "HTTP/1.1 200 ", {"0123456789"}},
        {"through a linked folder inside the site", get("/guide/index.html"), "HTTP/1.1 200 ", {"<p>docs</p>"}},
        {"a named pipe is no file and holds nothing up", get("/pipe.txt"), "HTTP/1.1 404 ", {}},
        {"range 0-0",
         get("/data.txt", "Range: bytes=0-0\r\n"),
         "HTTP/1.1 206 ",
         {"Content-Range: bytes 0-0/10", "Content-Length: 1"}},
        {"suffix range",
         get("/data.txt", "Range: bytes=-5\r\n"),
         "HTTP/1.1 206 ",
         {"Content-Range: bytes 5-9/10", "\r\n\r\n56789"}},
        {"range past the end", get("/data.txt", "Range: bytes=20-\r\n"), "HTTP/1.1 200 ", {"Content-Length: 10"}},
        {"two ranges", get("/data.txt", "Range: bytes=0-1,3-4\r\n"), "HTTP/1.1 200 ", {"Content-Length: 10"}},
        {"HEAD has GET's length and no body",
         "HEAD /data.txt HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
         "HTTP/1.1 200 ",
         {"Content-Length: 10"},
         {"0123"}},
        {"POST to a file",
         "POST /data.txt HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 405 ",
         {"Allow: GET, HEAD", "can only be read."}},
        {"javascript type", get("/app.js"), "HTTP/1.1 200 ", {"Content-Type: text/javascript; charset=utf-8"}},
        {"pipelined requests both answered in order",
         get("/data.txt") + get("/app.js"),
         "HTTP/1.1 200 ",
         {"0123456789HTTP/1.1 200 OK", "let x = 1;"}},
        {"HTTP/1.0 closes",
         "GET /data.txt HTTP/1.0\r\nHost: " + host + "\r\nConnection: keep-alive\r\n\r\n",
         "HTTP/1.1 200 ",
         {"Connection: close"}},
        {"Connection: CLOSE",
         get("/data.txt", "Connection: CLOSE\r\n") + get("/app.js"),
         "HTTP/1.1 200 ",
         {"Connection: close"},
         {"let x"}},
        {"close among other words keeps alive",
         get("/data.txt", "Connection: close, foo\r\n"),
         "HTTP/1.1 200 ",
         {"Connection: keep-alive"}},
        {"not a request line", "hello\r\n\r\n", "HTTP/1.1 400 ", {"not an HTTP request"}},
        {"two spaces before the target",
         "GET  / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 400 ",
         {"not an HTTP/1 request for a path"}},
        {"a fourth word after the version",
         "GET / HTTP/1.1 junk\r\nHost: " + host + "\r\n\r\n",
         "HTTP/1.1 400 ",
         {"not an HTTP/1 request for a path"}},
        {"a version without its minor digit",
         "GET / HTTP/1.\r\nHost: " + host + "\r\n\r\n",
         "HTTP/1.1 400 ",
         {"not an HTTP/1 request for a path"}},
        {"path not UTF-8", "GET /%ff HTTP/1.1\r\n\r\n", "HTTP/1.1 400 ", {"the path is not UTF-8"}},
        {"chunked body",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 400 ",
         {"send the body with a Content-Length"}},
        {"length not a number",
         "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
         "HTTP/1.1 400 ",
         {"Content-Length is not a number"}},
        {"two lengths",
         "POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.1 400 ",
         {"the request gives more than one Content-Length"}},
        {"a folded header",
         get("/data.txt", "X-Note: a\r\n Host: evil.example\r\n"),
         "HTTP/1.1 400 ",
         {"a header is folded onto a second line"}},
        {"a folded header by a tab",
         get("/data.txt", "X-Note: a\r\n\tb\r\n"),
         "HTTP/1.1 400 ",
         {"a header is folded onto a second line"}},
        {"body over the limit",
         "POST /x HTTP/1.1\r\nContent-Length: 268435457\r\n\r\n",
         "HTTP/1.1 413 ",
         {"that is more than can be taken at once", "Connection: close"}},
        {"a space before a header's colon",
         "POST /x HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc",
         "HTTP/1.1 400 ",
         {"a header's name is not one word before its colon"}},
        {"a header line without a colon",
         get("/data.txt", "X-Note\r\n"),
         "HTTP/1.1 400 ",
         {"a header line has no colon"}},
        {"a bare carriage return in a header value",
         get("/data.txt", "X-Note: a\rHost: evil.example\r\n"),
         "HTTP/1.1 400 ",
         {"a line of the request holds a carriage return or a NUL"}},
        {"a NUL in a header value",
         get("/data.txt", std::string("X-Note: a\0b\r\n", 13)),
         "HTTP/1.1 400 ",
         {"a line of the request holds a carriage return or a NUL"}},
        {"header line not UTF-8", "GET / HTTP/1.1\r\nX: \xff\r\n\r\n", "HTTP/1.1 400 ", {"the request is not text"}},
        {"client script with any query",
         get("/_artifact/client.js?guest"),
         "HTTP/1.1 200 ",
         {"Cache-Control: no-cache", "window.artifact"}},
        {"client script takes no POST",
         "POST /_artifact/client.js HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 404 ",
         {"The app has no such call."}},
        {"font faces",
         get("/_artifact/kit/fonts.css"),
         "HTTP/1.1 200 ",
         {"@font-face { font-family: \"Inter\"; font-weight: 400; font-style: normal; font-display: block; src: "
          "url(\"/_artifact/kit/font/Inter-Regular.otf\") format(\"opentype\"); }\n",
          "JetBrainsMono-BoldItalic.ttf\") format(\"truetype\"); }\n", "Content-Type: text/css; charset=utf-8"}},
        {"a font that is not the kit's", get("/_artifact/kit/font/Other.ttf"), "HTTP/1.1 404 ", {}},
        {"unknown app route", get("/_artifact/nothing"), "HTTP/1.1 404 ", {"The app has no such call."}},
        {"storage from another site",
         get("/_artifact/storage", "Sec-Fetch-Site: cross-site\r\n"),
         "HTTP/1.1 403 ",
         {"only the artifact's own page may ask this"}},
        {"room takes POST", get("/_artifact/room"), "HTTP/1.1 405 ", {"Allow: POST", "the room takes POST"}},
    };
    for (const RawCase& c : cases) {
        // Names the case in a failure's message; the loop goes on after one, so a single run shows
        // every row that fails.
        SCOPED_TRACE(c.name);
        const std::string answer = ask(served.port, c.request);
        // Cut to 200 characters, enough for the status and the first headers without the page
        // behind them.
        EXPECT_TRUE(answer.starts_with(c.status)) << answer.substr(0, 200);
        for (const std::string& part : c.present) EXPECT_NE(answer.find(part), std::string::npos) << part;
        for (const std::string& part : c.absent) EXPECT_EQ(answer.find(part), std::string::npos) << part;
    }
}

// Follows one entity tag through a repeated request, then checks where the script tag goes for the
// owner and for a guest.
TEST_F(HttpTest, validators_and_script_tags_differ_by_reader) {
    const std::string first = ask(served.port, get("/"));
    const std::size_t at = first.find("ETag: ");
    ASSERT_NE(at, std::string::npos);
    // "ETag: " is six characters, so the value starts at `at + 6` and runs to the line's end. Its
    // quotes stay on, since If-None-Match must send them back.
    const std::string etag = first.substr(at + 6, first.find("\r\n", at) - at - 6);
    const std::string again = ask(served.port, get("/", "If-None-Match: " + etag + "\r\n"));
    // An unchanged page costs just a head: 304, a length of 0 and nothing after the blank line.
    EXPECT_TRUE(again.starts_with("HTTP/1.1 304 ")) << again;
    EXPECT_NE(again.find("Content-Length: 0"), std::string::npos);
    EXPECT_TRUE(body_of(again).empty());
    // With W/ before it the tag does not count as the same, and the page is sent in full again.
    const std::string weak = ask(served.port, get("/", "If-None-Match: W/" + etag + "\r\n"));
    EXPECT_TRUE(weak.starts_with("HTTP/1.1 200 "));
    // Without a head tag the script goes to the very start. A guest's page loads it with ?guest,
    // so the two readers get different bytes for one file.
    EXPECT_EQ(inject_page_script("<p>x</p>", true), "<script src=\"/_artifact/client.js?guest\"></script><p>x</p>");
    // <header> begins like <head> but is passed over; the script follows the real head tag.
    EXPECT_EQ(inject_page_script("<header><head>", false),
              "<header><head><script src=\"/_artifact/client.js\"></script>");
}

// Tries both sides of the limit: a page of exactly script_page_limit bytes still gets the script,
// one byte more and it does not.
TEST_F(HttpTest, html_past_the_injection_limit_is_served_as_it_is) {
    const std::string under(script_page_limit, 'a');
    served.site("under.html", under);
    served.site("over.html", under + "a");
    // HEAD gives the length that GET would have, without carrying the large body over.
    const std::string small =
        head_of(ask(served.port, "HEAD /under.html HTTP/1.1\r\nHost: " + served.host() + "\r\n\r\n"));
    // The script tag is 44 characters: 13 up to the opening quote, 20 for the path and 11 for the
    // rest.
    EXPECT_NE(small.find("Content-Length: " + std::to_string(script_page_limit + 44)), std::string::npos) << small;
    const std::string large =
        head_of(ask(served.port, "HEAD /over.html HTTP/1.1\r\nHost: " + served.host() + "\r\n\r\n"));
    EXPECT_NE(large.find("Content-Length: " + std::to_string(script_page_limit + 1)), std::string::npos) << large;
    // Ranges are offered again because the file is sent unchanged; the entry page with its script
    // offers none.
    EXPECT_NE(large.find("Accept-Ranges: bytes"), std::string::npos);
}

// Ten bytes are announced and three come before the sending side ends. The connection then closes
// without even an error, which shows as an empty answer.
TEST_F(HttpTest, a_short_body_then_close_gets_no_answer) {
    EXPECT_EQ(ask(served.port, "PUT /_artifact/storage?key=a HTTP/1.1\r\nHost: " + served.host() +
                                   "\r\nContent-Length: 10\r\n\r\n123"),
              "");
}

TEST(HttpLimits, head_and_network_body_limits_are_exact) {
    // Gives the status a reader would answer with: 200 stands for a request that was read, 0 for a
    // refusal that has no answer to send.
    auto read_one = [](const std::string& bytes, RequestLimits limits) {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        Fd ours(pair[0]);
        Fd theirs(pair[1]);
        // A body can be larger than the socket's buffer, and then sending waits for the reader, so
        // it needs a thread of its own. The thread borrows `bytes` and `theirs` by reference and
        // must be joined before they go.
        std::thread writer([&] {
            (void)send_all(theirs.get(), bytes);
            ::shutdown(theirs.get(), SHUT_WR);
        });
        RequestReader reader(ours.get(), limits);
        auto got = reader.next();
        // A refused body is never read: closing lets the writer finish.
        ours = Fd();
        writer.join();
        if (auto* refused = std::get_if<RequestRefusal>(&got))
            return refused->answer ? refused->answer->status : std::uint16_t(0);
        return std::uint16_t(200);
    };
    const std::string line = "GET / HTTP/1.1\r\n";
    // Builds a head of exactly `size` bytes, the blank line included. For 16384, with 16 for the
    // request line, 3 for "X: " and 4 for the two line ends, 16361 letters are left. No Host is
    // needed, as the reader alone does not ask for one.
    auto head_of_size = [&](std::size_t size) {
        const std::string filler = "X: ";
        return line + filler + std::string(size - line.size() - filler.size() - 4, 'a') + "\r\n\r\n";
    };
    // The limit is inclusive: 16384 bytes pass and the next byte makes it 400.
    EXPECT_EQ(read_one(head_of_size(16384), {}), 200);
    EXPECT_EQ(read_one(head_of_size(16385), {}), 400);
    // The other limits keep their defaults; just the body's is set to the one for network guests.
    RequestLimits network;
    network.body = network_body_limit;
    auto body = [&](std::size_t size) {
        return "PUT / HTTP/1.1\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, '1');
    };
    // The announced length is the true one, so the first is read to its end, while the second is
    // refused for being a single byte longer.
    EXPECT_EQ(read_one(body(network_body_limit), network), 200);
    EXPECT_EQ(read_one(body(network_body_limit + 1), network), 413);
}

TEST(HttpPieces, decoding_ranges_and_redirects) {
    // Hex digits may be of either case. A broken escape stays as it was written, and a plus stays
    // a plus, not a space.
    EXPECT_EQ(percent_decode_path("/a%2Fb%2fc%zz%4+"), "/a/b/c%zz%4+");
    EXPECT_EQ(percent_decode_path("/%C3%A9"), "/\xC3\xA9");
    // A lone C3 begins a two-byte character that never ends, so the decoded path is not UTF-8 and
    // there is no result.
    EXPECT_EQ(percent_decode_path("/%C3"), std::nullopt);
    using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // Both ends are inclusive. An end past the file is cut to its last byte, so 3-99 of ten bytes
    // is 3 to 9, and a suffix longer than the file takes all of it. No range comes of a start at
    // or past the size, an end before the start, a suffix of 0, an empty file or a bound that is
    // no number.
    const std::vector<std::tuple<const char*, std::uint64_t, Range>> ranges = {
        {"bytes=0-0", 10, Range({0, 0})},  {"bytes=-5", 10, Range({5, 9})}, {"bytes=5-", 10, Range({5, 9})},
        {"bytes=3-99", 10, Range({3, 9})}, {"bytes=5-3", 10, std::nullopt}, {"bytes=-0", 10, std::nullopt},
        {"bytes=10-", 10, std::nullopt},   {"bytes=0-0", 0, std::nullopt},  {"bytes=a-3", 10, std::nullopt},
        {"bytes=-20", 10, Range({0, 9})},
    };
    for (const auto& [value, size, expected] : ranges) EXPECT_EQ(parse_range(value, size), expected) << value;
    // The target is given decoded and is escaped for the header: the space, both bytes of the
    // accented letter and the percent sign itself, while slashes stay.
    EXPECT_EQ(*redirect(301, "/my notes/\xC3\xA9%/").header("Location"), "/my%20notes/%C3%A9%25/");
    EXPECT_EQ(content_type_for("/A.PNG"), "image/png");
    EXPECT_EQ(content_type_for("/noext"), "application/octet-stream");
}

}  // namespace
}  // namespace artifacts
