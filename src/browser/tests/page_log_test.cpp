/*
 * Feeds hand-written JSON and texts to the code that masks credentials and keeps the page log,
 * then compares the stored entries and printed lines exactly. Some tests call the masking and
 * formatting functions directly; the others pass DevTools events through record_event and read the
 * resulting rows in log.console or log.network. Within such a test the order of calls matters,
 * because later events look up rows by the request id of earlier ones and many checks read only
 * the newest entry. Event times are passed in as arguments, so durations come out exact.
 */
#include <gtest/gtest.h>

#include "browser/credentials.h"
#include "browser/page_log.h"
#include "browser/record_event.h"

namespace browser {
namespace {

using base::Json;

// Covers three inputs that can carry secrets: bodies of unknown format, header lists and posted
// data. What is masked depends on the format of the body, not only on the words in it.
TEST(Credentials, mask_secret_members_fields_and_headers) {
    struct Case {
        const char* name;
        std::string body;
        std::string shown;
    };
    // Held as a std::string so that it can be joined to the raw literals below with plus.
    const std::string mask(secret_mask);
    // A masked JSON body is written out again, which drops the space after the comma in the first
    // case, while a body with nothing to mask comes back byte for byte, spaces included. A secret
    // member loses its whole value, so {"a":1} under apiKey becomes one mask string, but null
    // stays because it reveals nothing. Text that is neither JSON nor a form has no field to mask,
    // so a secret word in it withholds the whole text.
    const Case cases[] = {
        {"json password", R"({"user":"ann", "password":"pw"})", R"({"user":"ann","password":")" + mask + R"("})"},
        {"nested token", R"({"auth":{"token":"t"}})", R"({"auth":{"token":")" + mask + R"("}})"},
        {"secret object masked whole", R"({"apiKey":{"a":1}})", R"({"apiKey":")" + mask + R"("})"},
        {"null stays, text as sent", R"({ "password" : null })", R"({ "password" : null })"},
        {"nothing secret", R"([1, {"a": "b"}])", R"([1, {"a": "b"}])"},
        {"form", "user=ann&pwd=x&next=%2F", "user=ann&pwd=" + mask + "&next=%2F"},
        {"form-like with a space is plain", "user=ann password=x", std::string(withheld_text)},
        {"plain with a secret word", "your token expired", std::string(withheld_text)},
        {"plain", "hello", "hello"},
    };
    for (const Case& c : cases) EXPECT_EQ(hide_credentials(c.body), c.shown) << c.name;

    // Content-Length is a JSON number on purpose: header values need not be strings, and 42 must
    // come out as the text "42".
    Json headers = {{"Authorization", "Bearer x"},
                    {"Cookie", "a=b"},
                    {"X-Session-Id", "s"},
                    {"accept", "*/*"},
                    {"Content-Length", 42}};
    // The list is sorted without regard to case, so accept comes before Authorization; a plain
    // byte order would put the lowercase name last. Names keep their spelling and only values are
    // masked.
    EXPECT_EQ(shown_headers(&headers), (HeaderList{{"accept", "*/*"},
                                                   {"Authorization", mask},
                                                   {"Content-Length", "42"},
                                                   {"Cookie", mask},
                                                   {"X-Session-Id", mask}}));
    // Posted data is cut at 8192 bytes with an ellipsis added, so 1808 of these 10000 bytes are
    // dropped.
    std::string long_body(10000, 'a');
    EXPECT_EQ(shown_post_data(long_body), std::string(8192, 'a') + "\u2026");
}

// Sequence numbers start at 0 and are shared by requests and console entries, which gives the two
// queues one common order.
TEST(PageLog, numbers_both_queues_together_caps_them_and_cuts_long_texts) {
    PageLog log;
    log.push_request(NetworkEntry{});
    // One push more than the queue holds: entry "0" falls out and "1" becomes the oldest. The
    // request above took number 0, so text "1000" gets number 1001.
    for (int i = 0; i < 1001; ++i) log.push_console(ConsoleLevel::Info, std::to_string(i), std::nullopt, std::nullopt);
    EXPECT_EQ(log.console.size(), 1000u);
    EXPECT_EQ(log.console.front().text, "1");
    EXPECT_EQ(log.console.back().seq, 1001u);

    // Byte 16,384 falls inside "é" (two bytes) at 16,383: the cut keeps 16,383.
    std::string text = std::string(16383, 'a') + "\u00e9" + std::string(100, 'b');
    log.push_console(ConsoleLevel::Error, text, std::nullopt, std::nullopt);
    // The bytes left out are the two of the split letter and the 100 b's, hence 102. Cutting at
    // 16384 would leave half a character and make the text invalid UTF-8.
    EXPECT_EQ(log.console.back().text, std::string(16383, 'a') + " \u2026 (102 bytes more)");
    // A text of exactly 16384 bytes is stored whole, with no ellipsis, so the limit itself is
    // still allowed.
    log.push_console(ConsoleLevel::Info, std::string(16384, 'c'), std::nullopt, std::nullopt);
    EXPECT_EQ(log.console.back().text.size(), 16384u);

    log.clear();
    EXPECT_TRUE(log.console.empty());
    // Clearing empties the queue but does not restart the numbering. The two long texts took 1002
    // and 1003, so this entry gets 1004 and numbers seen before the clear are not used again.
    log.push_console(ConsoleLevel::Warn, "w", std::nullopt, std::nullopt);
    EXPECT_EQ(log.console.back().seq, 1004u);
}

// Checks the printed form of both queues: which entries are chosen, in what order, and how the
// outcome of a request reads.
TEST(PageLog, lines_for_people_take_the_last_entries_oldest_first) {
    PageLog log;
    // Every tenth entry is an error, so the numbers 10, 20 and so on to 100 show which entries a
    // filter kept.
    for (int i = 1; i <= 100; ++i) {
        log.push_console(i % 10 == 0 ? ConsoleLevel::Error : ConsoleLevel::Info, std::to_string(i), std::nullopt,
                         std::nullopt);
    }
    // The last 60 of 100 entries are 41 to 100, printed oldest first.
    std::string lines = log.console_lines(60, false);
    EXPECT_TRUE(lines.starts_with("[info] 41\n[info] 42\n"));
    // The text ends with the last entry itself, without a newline after it.
    EXPECT_TRUE(lines.ends_with("[error] 100"));
    // The error filter runs before the count. Taking the last two entries first would leave 99 and
    // 100, of which only 100 is an error.
    EXPECT_EQ(log.console_lines(2, true), "[error] 90\n[error] 100");

    // With neither a status nor an error the request counts as pending. No method is set either,
    // so the GET in the lines below is the entry's default.
    NetworkEntry pending;
    pending.url = "http://x/";
    NetworkEntry missing = pending;
    missing.status = 404;
    NetworkEntry refused = pending;
    refused.error = "net::ERR_CONNECTION_REFUSED";
    NetworkEntry fine = pending;
    // A status of 399 is no failure while 404 is, so redirects do not show up among failed
    // requests.
    fine.status = 399;
    EXPECT_EQ(network_line(pending), "GET http://x/ \u2192 pending");
    EXPECT_EQ(network_line(missing), "GET http://x/ \u2192 404");
    EXPECT_EQ(network_line(refused), "GET http://x/ \u2192 net::ERR_CONNECTION_REFUSED");
    EXPECT_TRUE(missing.failed());
    EXPECT_FALSE(fine.failed());
}

// Each recorded event appends one console entry, which is why every check reads the back of the
// queue right after its event.
TEST(RecordEvent, console_calls_and_exceptions_become_entries) {
    PageLog log;
    runtime::Instant now{};
    // One argument for each way of finding a text: the value of a string or number, the
    // description of an object, the bare type of undefined, and a question mark for an argument
    // that has none of these. The results are joined with single spaces.
    Json call = {
        {"type", "warning"},
        {"args", Json::array({{{"type", "string"}, {"value", "a"}},
                              {{"type", "number"}, {"value", 1}},
                              {{"type", "object"}, {"description", "Object"}},
                              {{"type", "undefined"}},
                              Json::object()})},
        {"stackTrace", {{"callFrames", Json::array({{{"url", "app.js"}, {"lineNumber", 9}, {"columnNumber", 4}}})}}}};
    EXPECT_TRUE(devtools::record_event(log, "Runtime.consoleAPICalled", call, now));
    EXPECT_EQ(log.console.back().text, "a 1 Object undefined ?");
    EXPECT_EQ(log.console.back().level, ConsoleLevel::Warn);
    // The protocol counts lines and columns from 0 and the log from 1, so 9 and 4 become 10:5.
    EXPECT_EQ(log.console.back().location, "app.js:10:5");

    // The first line of the description becomes the text and the remaining lines the stack. Only
    // the indent before the first frame is trimmed, so the second frame keeps its four spaces.
    Json thrown = {{"exceptionDetails",
                    {{"exception", {{"description", "TypeError: x\n    at load (app.js:10:5)\n    at app.js:1:1"}}},
                     {"url", "app.js"},
                     {"lineNumber", 9}}}};
    EXPECT_TRUE(devtools::record_event(log, "Runtime.exceptionThrown", thrown, now));
    EXPECT_EQ(log.console.back().text, "TypeError: x");
    EXPECT_EQ(log.console.back().stack, "at load (app.js:10:5)\n    at app.js:1:1");
    // Without a columnNumber the column counts as 0 and is shown as 1.
    EXPECT_EQ(log.console.back().location, "app.js:10:1");
    EXPECT_EQ(log.console.back().level, ConsoleLevel::Error);

    // An event without any details is still recorded, under a fixed text, so that an exception is
    // not lost.
    EXPECT_TRUE(devtools::record_event(log, "Runtime.exceptionThrown", Json::object(), now));
    EXPECT_EQ(log.console.back().text, "Uncaught exception");

    // What is thrown reads as the console shows it, as does a failed assertion.
    const Json preview = {
        {"type", "object"},
        {"className", "Object"},
        {"description", "Object"},
        {"preview", {{"properties", Json::array({{{"name", "code"}, {"type", "number"}, {"value", "7"}}})}}}};
    // The text of the details is followed by the thrown value, rendered like a console argument:
    // an object through its preview, a number as 42. An error contributes only the first line of
    // its description, since the frames belong in the stack.
    const std::pair<Json, std::string> exceptions[] = {
        {{{"text", "Uncaught"}, {"exception", {{"type", "string"}, {"value", "a string"}}}}, "Uncaught a string"},
        {{{"text", "Uncaught"}, {"exception", preview}}, "Uncaught {code: 7}"},
        {{{"text", "Uncaught (in promise)"}, {"exception", {{"type", "number"}, {"value", 42}, {"description", "42"}}}},
         "Uncaught (in promise) 42"},
        {{{"text", "Uncaught (in promise)"},
          {"exception", {{"type", "object"}, {"subtype", "error"}, {"description", "Error: x\n    at f (a.js:1:1)"}}}},
         "Uncaught (in promise) Error: x"},
    };
    for (const auto& [details, text] : exceptions) {
        // The details are printed on a mismatch because all the cases share this one line.
        EXPECT_TRUE(devtools::record_event(log, "Runtime.exceptionThrown", Json{{"exceptionDetails", details}}, now));
        EXPECT_EQ(log.console.back().text, text) << details.dump();
    }
    // A failed assertion arrives as a console call of type assert. Its arguments follow the
    // prefix, and with no arguments the name of the call takes their place.
    for (const auto& [args, text] :
         {std::pair{Json::array(), "Assertion failed: console.assert"},
          std::pair{Json::array({{{"type", "string"}, {"value", "no"}}}), "Assertion failed: no"}}) {
        EXPECT_TRUE(
            devtools::record_event(log, "Runtime.consoleAPICalled", Json{{"type", "assert"}, {"args", args}}, now));
        EXPECT_EQ(log.console.back().text, text);
    }
    // False means that the event left nothing in the log; page loads are not recorded.
    EXPECT_FALSE(devtools::record_event(log, "Page.loadEventFired", Json::object(), now));

    // A frame is written the way V8 writes it in an error's stack, with the same shift from
    // 0-based to 1-based positions.
    EXPECT_EQ(stack_line(Json{{"url", "app.js"}, {"lineNumber", 9}, {"columnNumber", 4}, {"functionName", "load"}}),
              "at load (app.js:10:5)");
    EXPECT_EQ(stack_line(Json{{"url", ""}}), std::nullopt);
}

// Covers the text built from an object's preview, the short list of properties that the browser
// sends along with a logged object.
TEST(RecordEvent, objects_read_as_their_preview_as_a_console_writes_them) {
    // Preview values arrive as strings whatever their type, so the type decides the look: "1" of
    // type number prints as 1, "x" of type string as 'x'. Without a subtype the key is left out
    // rather than set to null.
    const auto property = [](const char* name, const char* type, const char* value, const char* subtype = nullptr) {
        Json p = {{"name", name}, {"type", type}, {"value", value}};
        if (subtype) p["subtype"] = subtype;
        return p;
    };
    struct Case {
        Json object;
        std::string text;
    };
    // An array's length comes from its description, and gaps between the indices become holes. In
    // Array(7) with indices 0 and 4, three slots are empty between them and two after 4; the named
    // property foo comes before the trailing hole. The length is shown in front only when it is
    // above one. With overflow set, the rest is unknown, so Array(500) ends in an ellipsis instead
    // of a count of empty slots.
    const Case cases[] = {
        {{{"type", "object"},
          {"className", "Object"},
          {"description", "Object"},
          {"preview", {{"overflow", false}, {"properties", Json::array({property("a", "number", "1")})}}}},
         "{a: 1}"},
        {{{"type", "object"},
          {"subtype", "array"},
          {"description", "Array(2)"},
          {"preview",
           {{"overflow", false},
            {"properties", Json::array({property("0", "number", "1"), property("1", "number", "2")})}}}},
         "(2) [1, 2]"},
        {{{"type", "object"},
          {"subtype", "array"},
          {"description", "Array(1)"},
          {"preview", {{"overflow", false}, {"properties", Json::array({property("0", "number", "1")})}}}},
         "[1]"},
        {{{"type", "object"},
          {"subtype", "array"},
          {"description", "Array(3)"},
          {"preview",
           {{"overflow", false},
            {"properties", Json::array({property("0", "number", "1"), property("2", "number", "3")})}}}},
         "(3) [1, empty, 3]"},
        {{{"type", "object"},
          {"subtype", "array"},
          {"description", "Array(7)"},
          {"preview",
           {{"overflow", false},
            {"properties", Json::array({property("0", "number", "1"), property("4", "number", "5"),
                                        property("foo", "string", "x")})}}}},
         "(7) [1, empty \u00d7 3, 5, foo: 'x', empty \u00d7 2]"},
        {{{"type", "object"},
          {"subtype", "array"},
          {"description", "Array(500)"},
          {"preview",
           {{"overflow", true},
            {"properties", Json::array({property("0", "number", "1"), property("2", "number", "3")})}}}},
         "(500) [1, empty, 3, \u2026]"},
        {{{"type", "object"},
          {"className", "Point"},
          {"preview",
           {{"overflow", true},
            {"properties", Json::array({property("s", "string", "x"), property("n", "object", "null", "null"),
                                        property("o", "object", "Object"), property("f", "function", ""),
                                        property("l", "object", "Array(3)", "array")})}}}},
         "Point {s: 'x', n: null, o: {\u2026}, f: \u0192, l: Array(3), \u2026}"},
        {{{"type", "object"},
          {"subtype", "map"},
          {"description", "Map(1)"},
          {"preview", {{"overflow", false}, {"properties", Json::array()}, {"entries", Json::array()}}}},
         "Map(1)"},
        {{{"type", "object"}, {"description", "Object"}}, "Object"},
    };
    // The lookup falls back in steps: without a preview the description is the text, and a map
    // whose preview lists nothing also shows just its description. A class name is put in front
    // unless it is Object.
    for (const Case& c : cases) EXPECT_EQ(remote_object_text(c.object), c.text) << c.object.dump();
}

// Formatting follows the browser console: a first argument that is a string serves as the format,
// and the specifiers in it consume the arguments after it.
TEST(RecordEvent, console_calls_apply_their_format_specifiers) {
    const auto string = [](const char* text) { return Json{{"type", "string"}, {"value", text}}; };
    // Takes Json rather than double so that 3 stays an integer and prints without a fraction.
    const auto number = [](Json value) { return Json{{"type", "number"}, {"value", value}}; };
    // A preview with no properties and no overflow prints as {}, which keeps the expected texts
    // short.
    const Json object = {
        {"type", "object"}, {"className", "Object"}, {"preview", {{"overflow", false}, {"properties", Json::array()}}}};
    struct Case {
        Json args;
        std::string text;
    };
    // In "%i|%d|%f" the value 2.75 is cut to 2, "x" is not a number and gives NaN, and 2.5 stays
    // whole. %c consumes its style and prints nothing, so the unused 1 is appended after a space.
    // Unknown specifiers, and those with no argument left, stay as written. When a number comes
    // first there is no format, and a later "%s" is plain text. Infinity has no integer form, so
    // %d gives NaN where %f keeps it.
    const Case cases[] = {
        {Json::array({string("%s has %d items"), string("cart"), number(3)}), "cart has 3 items"},
        {Json::array({string("%i|%d|%f"), number(2.75), string("x"), number(2.5)}), "2|NaN|2.5"},
        {Json::array({string("%cbold%c plain"), string("font-weight:bold"), string(""), number(1)}), "bold plain 1"},
        {Json::array({string("%o and %O"), object, object}), "{} and {}"},
        {Json::array({string("100%% of %s, %x"), string("it")}), "100% of it, %x"},
        {Json::array({string("%s and %s"), string("one")}), "one and %s"},
        {Json::array({number(1), string("%s"), string("x")}), "1 %s x"},
        {Json::array({string("plain"), number(2)}), "plain 2"},
        {Json::array({string("%f|%f|%d"), Json{{"type", "number"}, {"unserializableValue", "Infinity"}},
                      Json{{"type", "number"}, {"unserializableValue", "-0"}},
                      Json{{"type", "number"}, {"unserializableValue", "Infinity"}}}),
         "Infinity|-0|NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(console_arguments_text(c.args), c.text) << c.args.dump();
}

// The browser's own message for a failed resource does not say which address failed, so the log
// rebuilds it from the request row with the same id.
TEST(RecordEvent, a_failed_resource_names_its_address_with_the_password_masked) {
    PageLog log;
    runtime::Instant now{};
    const std::string mask(secret_mask);
    // Must come first: the later events find their row through id 9, and the console message takes
    // its method from that row. The request names no method here, so it counts as GET.
    ASSERT_TRUE(devtools::record_event(
        log, "Network.requestWillBeSent",
        Json{{"requestId", "9"}, {"type", "Other"}, {"request", {{"url", "http://ann:pw@a.test/favicon.ico"}}}}, now));
    ASSERT_TRUE(devtools::record_event(
        log, "Network.responseReceived",
        Json{{"requestId", "9"}, {"response", {{"status", 404}, {"statusText", "Not Found"}}}}, now));
    // The networkRequestId links this entry to the row above. The long text is replaced by method,
    // address and status, as in GET, the masked address, then 404 (Not Found).
    ASSERT_TRUE(devtools::record_event(
        log, "Log.entryAdded",
        Json{{"entry",
              {{"source", "network"},
               {"level", "error"},
               {"text", "Failed to load resource: the server responded with a status of 404 (Not Found)"},
               {"url", "http://ann:pw@a.test/favicon.ico"},
               {"networkRequestId", "9"}}}},
        now));
    const std::string shown = "http://ann:" + mask + "@a.test/favicon.ico";
    EXPECT_EQ(log.network.back().url, shown);
    EXPECT_EQ(log.console.back().text, "GET " + shown + " 404 (Not Found)");
    EXPECT_EQ(log.console.back().location, shown + ":1");

    const std::pair<const char*, std::string> urls[] = {
        {"https://ann:pw@a.test:8443/x?y#z", "https://ann:" + mask + "@a.test:8443/x?y#z"},
        {"http://ghp_SECRET123@a.test/page", "http://" + mask + "@a.test/page"},
        {"http://ann@a.test:8080/", "http://" + mask + "@a.test:8080/"},
        {"http://@a.test/", "http://@a.test/"},
        {"http://a.test/path@x:y", "http://a.test/path@x:y"},
        {"http://a:b:c@d@a.test", "http://a:" + mask + "@a.test"},
        {"about:blank", "about:blank"},
        // A form sent with GET.
        {"https://a.test/in?user=ann&password=hunter2&pass%77d=x#pw=y",
         "https://a.test/in?user=ann&password=" + mask + "&pass%77d=" + mask + "#pw=y"},
        {"https://a.test/in?p%61ss=hunter2&q", "https://a.test/in?p%61ss=" + mask + "&q"},
        {"https://a.test/?", "https://a.test/?"},
    };
    for (const auto& [url, masked] : urls) EXPECT_EQ(shown_url(url), masked) << url;
    // This variant removes instead of masking, which leaves an address that can still be opened. A
    // user name is kept when a password followed it and dropped when it stood alone, for the same
    // reason as above.
    EXPECT_EQ(without_password("https://ann:pw@a.test:8443/x"), "https://ann@a.test:8443/x");
    EXPECT_EQ(without_password("https://a.test/x@y:z"), "https://a.test/x@y:z");
    EXPECT_EQ(without_password("http://ghp_SECRET123@a.test:8080/x"), "http://a.test:8080/x");
}

// Web sockets share the network queue with ordinary requests, so the filters and the printed lines
// apply to them as well.
TEST(RecordEvent, a_web_socket_is_a_row_from_its_handshake_to_its_close) {
    PageLog log;
    runtime::Instant now{};
    ASSERT_TRUE(devtools::record_event(log, "Network.webSocketCreated",
                                       Json{{"requestId", "w1"}, {"url", "ws://ann:pw@a.test/live"}}, now));
    // A handshake answered with 101 fills in the status of the row and does not count as a
    // failure.
    ASSERT_TRUE(devtools::record_event(
        log, "Network.webSocketHandshakeResponseReceived",
        Json{{"requestId", "w1"}, {"response", {{"status", 101}, {"statusText", "Switching Protocols"}}}}, now));
    // Frames are not recorded even for a known socket; a busy one would otherwise push the other
    // rows out.
    EXPECT_FALSE(devtools::record_event(log, "Network.webSocketFrameReceived", Json{{"requestId", "w1"}}, now));
    ASSERT_TRUE(devtools::record_event(log, "Network.webSocketCreated",
                                       Json{{"requestId", "w2"}, {"url", "ws://a.test/gone"}}, now));
    // The error message ends up in the row's error, which marks it as failed and is what the
    // printed line shows.
    ASSERT_TRUE(devtools::record_event(log, "Network.webSocketFrameError",
                                       Json{{"requestId", "w2"}, {"errorMessage", "Connection closed"}}, now));
    // An event for an id that no row has is refused and creates no row, so the size below is still
    // 2.
    EXPECT_FALSE(devtools::record_event(log, "Network.webSocketClosed", Json{{"requestId", "w9"}}, now));
    ASSERT_EQ(log.network.size(), 2u);
    EXPECT_EQ(log.network[0].url, "ws://ann:" + std::string(secret_mask) + "@a.test/live");
    EXPECT_EQ(log.network[0].kind, "WebSocket");
    EXPECT_EQ(log.network[0].status, 101);
    EXPECT_FALSE(log.network[0].failed());
    EXPECT_TRUE(log.network[1].failed());
    EXPECT_EQ(log.network_lines(1, true), "GET ws://a.test/gone \u2192 Connection closed");
}

// Addresses also occur inside longer texts, such as stack frames and messages, where they have to
// be found before they can be masked.
TEST(RecordEvent, an_errors_stack_and_a_logged_address_show_no_password) {
    const std::string mask(secret_mask);
    // Several addresses in one text are each masked on their own. The position :3:9, the closing
    // quote and the 404 after a space must survive, and the @ in the ftp address is left alone
    // because it follows the slash.
    EXPECT_EQ(hide_address_passwords("at f (http://ann:pw@a.test/app.js:3:9)\n\"wss://u:p@b.test\" ftp://x/@y:z "
                                     "http://ghp_T0K@c.test/x GET https://d.test/in?token=T0K&x=1 404"),
              "at f (http://ann:" + mask + "@a.test/app.js:3:9)\n\"wss://u:" + mask + "@b.test\" ftp://x/@y:z http://" +
                  mask + "@c.test/x GET https://d.test/in?token=" + mask + "&x=1 404");
    PageLog log;
    // The same password stands in the address of the event and in a frame of the description, so
    // both the location and the stack have to be masked.
    const Json thrown = {{"exceptionDetails",
                          {{"text", "Uncaught"},
                           {"url", "http://ann:pw@a.test/app.js"},
                           {"lineNumber", 2},
                           {"exception",
                            {{"type", "object"},
                             {"subtype", "error"},
                             {"className", "Error"},
                             {"description", "Error: no\n    at http://ann:pw@a.test/app.js:3:9"}}}}}};
    ASSERT_TRUE(devtools::record_event(log, "Runtime.exceptionThrown", thrown, runtime::Instant{}));
    const ConsoleEntry& entry = log.console.back();
    // Looks at each stored text and at the printed lines, since masking only one of them would
    // still show the password elsewhere.
    for (const std::string& text :
         {entry.text, entry.location.value_or(""), entry.stack.value_or(""), log.console_lines(5, false)})
        EXPECT_EQ(text.find("pw"), std::string::npos) << text;
}

// Follows one request id through its whole life: two redirects, the response, the end of loading
// and a late failure.
TEST(RecordEvent, requests_follow_redirects_responses_and_failures_with_credentials_masked) {
    PageLog log;
    runtime::Instant start{};
    // All hops use id 7, as the browser does for a redirect chain. The status passed in belongs to
    // the previous hop, because a redirect's response arrives inside the event that announces the
    // next request.
    auto sent = [&](const char* url, std::optional<int> redirect_status) {
        Json params = {{"requestId", "7"},
                       {"type", "Document"},
                       {"request",
                        {{"url", url},
                         {"method", "POST"},
                         {"headers", {{"Authorization", "Basic x"}, {"Cookie", "sid=1"}}},
                         {"postData", "user=ann&password=pw"}}}};
        if (redirect_status) params["redirectResponse"] = {{"status", *redirect_status}, {"statusText", "Found"}};
        return devtools::record_event(log, "Network.requestWillBeSent", params, start);
    };
    EXPECT_TRUE(sent("http://a/", std::nullopt));
    EXPECT_TRUE(sent("http://b/", 302));
    EXPECT_TRUE(sent("http://c/", 301));
    ASSERT_EQ(log.network.size(), 3u);
    EXPECT_EQ(log.network[0].request_id, "7:redirect");
    EXPECT_EQ(log.network[0].status, 302);
    EXPECT_EQ(log.network[1].status, 301);
    EXPECT_EQ(log.network[2].request_id, "7");

    const std::string mask(secret_mask);
    EXPECT_EQ(log.network[2].request_headers, (HeaderList{{"Authorization", mask}, {"Cookie", mask}}));
    EXPECT_EQ(log.network[2].post_data, "user=ann&password=" + mask);

    Json response = {
        {"requestId", "7"},
        {"response", {{"status", 200}, {"mimeType", "text/html"}, {"headers", {{"Set-Cookie", "sid=2"}}}}}};
    EXPECT_TRUE(devtools::record_event(log, "Network.responseReceived", response, start));
    EXPECT_EQ(log.network[2].response_headers, (HeaderList{{"Set-Cookie", mask}}));
    // The length arrives as a floating-point number and is stored as a whole one. The duration is
    // the time passed here minus the time of the request: 1500 ms.
    EXPECT_TRUE(devtools::record_event(log, "Network.loadingFinished",
                                       Json{{"requestId", "7"}, {"encodedDataLength", 1234.0}},
                                       start + std::chrono::milliseconds(1500)));
    EXPECT_EQ(log.network[2].size, 1234u);
    EXPECT_EQ(log.network[2].duration_ms, 1500u);

    // A revalidated copy: the wire's 304 stands, before or after the response event's cached 200.
    for (const bool extra_first : {true, false}) {
        // A separate id for each order gives each round a fresh row, so the first cannot influence
        // the second.
        const std::string id = extra_first ? "8" : "9";
        ASSERT_TRUE(devtools::record_event(log, "Network.requestWillBeSent",
                                           Json{{"requestId", id}, {"request", {{"url", "http://a/again"}}}}, start));
        // The extra info reports what came over the network under statusCode, while the response
        // event has status and may describe the cached copy.
        const Json extra = {{"requestId", id}, {"statusCode", 304}};
        const Json cached = {{"requestId", id}, {"response", {{"status", 200}, {"statusText", "OK"}}}};
        if (extra_first) {
            EXPECT_TRUE(devtools::record_event(log, "Network.responseReceivedExtraInfo", extra, start));
        }
        EXPECT_TRUE(devtools::record_event(log, "Network.responseReceived", cached, start));
        if (!extra_first) {
            EXPECT_TRUE(devtools::record_event(log, "Network.responseReceivedExtraInfo", extra, start));
        }
        EXPECT_EQ(log.find_request(id)->status, 304);
        // The extra info carries no status text, so the words must come from the code; keeping the
        // cached OK next to 304 would be wrong.
        EXPECT_EQ(log.find_request(id)->status_text, "Not Modified");
    }
    // A 200 that the row already has changes nothing, and the return value says so.
    EXPECT_FALSE(devtools::record_event(log, "Network.responseReceivedExtraInfo",
                                        Json{{"requestId", "7"}, {"statusCode", 200}}, start));
    EXPECT_EQ(log.network[2].status, 200);

    // The canceled flag takes precedence over the error text that comes with it.
    EXPECT_TRUE(devtools::record_event(log, "Network.loadingFailed",
                                       Json{{"requestId", "7"}, {"canceled", true}, {"errorText", "x"}}, start));
    EXPECT_EQ(log.network[2].error, "canceled");
    EXPECT_FALSE(devtools::record_event(log, "Network.responseReceived", Json{{"requestId", "none"}}, start));
    // Data addresses never reach the network and get no row. The total stays at the three hops
    // plus the two revalidated requests.
    EXPECT_FALSE(sent("data:text/plain,x", std::nullopt));
    EXPECT_EQ(log.network.size(), 5u);
}

}  // namespace
}  // namespace browser

namespace browser {
namespace {

// Covers secrets recognised by their value instead of by a field name: once the log is told of a
// typed password, it masks that value wherever it turns up.
TEST(PageLog, a_typed_password_is_masked_in_what_was_logged_and_what_comes) {
    const std::string mask(secret_mask);
    PageLog log;
    // Pushed before the log knows the password, so the check below proves that entries already
    // stored are rewritten too.
    log.push_console(ConsoleLevel::Info, "typed Hunter 2! and abc", std::nullopt, std::nullopt);
    log.hide_typed_secret("abc");  // too short to be masked everywhere
    log.hide_typed_secret("Hunter 2!");
    EXPECT_EQ(log.console.back().text, "typed " + mask + " and abc");
    NetworkEntry sent;
    sent.request_id = "1";
    // The same password in two encodings: in the address the space is %20 and the exclamation mark
    // stays, in the form the space is a plus and the mark is %21. Comparing only the plain text
    // would miss both.
    sent.url = "https://a.test/in?q=Hunter%202!";
    sent.post_data = "x=Hunter+2%21";
    log.push_request(std::move(sent));
    EXPECT_EQ(log.network.back().url, "https://a.test/in?q=" + mask);
    EXPECT_EQ(log.network.back().post_data, "x=" + mask);
    // The second text is the location, which is masked just like the message.
    log.push_console(ConsoleLevel::Error, "again Hunter 2!", "https://a.test/Hunter%202!", std::nullopt);
    EXPECT_EQ(log.console.back().text, "again " + mask);
    EXPECT_EQ(log.console.back().location, "https://a.test/" + mask);
    // The one road the world tells it by.
    ASSERT_TRUE(devtools::record_event(
        log, "Runtime.bindingCalled",
        Json{{"name", std::string(typed_secret_binding)}, {"payload", R"({"value":"s3cr3t-pw"})"}}, {}));
    // The event's payload is JSON held in a string, and its value member is what the log now
    // masks.
    log.push_console(ConsoleLevel::Info, "s3cr3t-pw", std::nullopt, std::nullopt);
    EXPECT_EQ(log.console.back().text, mask);
    // Only the one binding name is accepted; a call to another binding registers no secret.
    EXPECT_FALSE(devtools::record_event(log, "Runtime.bindingCalled",
                                        Json{{"name", "other"}, {"payload", R"({"value":"other-pw"})"}}, {}));
}

}  // namespace
}  // namespace browser
