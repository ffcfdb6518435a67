/*
 * Follows pictures from raw bytes to the screen: decoding by signature, loading from data links,
 * files and a loopback HTTP server, and then the sources that views ask while drawing. The loader
 * tests call the load functions directly and compare one short message per case, with "decoded"
 * standing for success. The source tests need a TestApp, because a first request may answer
 * "pending" and start a load that finishes only once the app has run. Loaded files stay held in an
 * app global until they are released, so the order of requests, idle runs and releases matters
 * there.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <string>
#include <vector>

#include "gui/testing/test_window.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "ui/images_safe/checks.h"
#include "ui/images_safe/kinds.h"
#include "ui/images_safe/load.h"
#include "ui/images_safe/sources.h"
#include "ui/markdown/hooks.h"
#include "ui/tests/picture_server.h"

namespace {

using namespace std::string_literals;

std::string encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

QImage sample(int w = 4, int h = 3) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 20));
    return image;
}

// A GIF written by hand: two-bit colour codes, each pixel's code followed by
// a clear code, so the decoder's table never grows.
std::string make_gif(int w, int h, int frames) {
    std::string g = "GIF89a";
    auto le16 = [&](int v) {
        g.push_back(static_cast<char>(v & 0xFF));
        g.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    le16(w);
    le16(h);
    // 0x81 announces a global table of 2^(1+1) = 4 colours: black, red, green and blue.
    g += "\x81\x00\x00"s;
    g += "\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF"s;
    for (int f = 0; f < frames; ++f) {
        g += "\x21\xF9\x04\x00"s;
        // The delay counts hundredths of a second, so 10 is the 100 ms that the frame budget test
        // expects.
        le16(10);
        g += "\x00\x00"s;
        g.push_back('\x2C');
        le16(0);
        le16(0);
        le16(w);
        le16(h);
        g.push_back('\x00');
        g.push_back('\x02');
        std::string data;
        std::uint32_t bits = 0;
        int count = 0;
        // Codes are three bits wide and packed lowest bit first. Fewer than 8 bits are left over
        // after each call, so the 32-bit buffer cannot overflow.
        auto put = [&](std::uint32_t code) {
            bits |= code << count;
            count += 3;
            while (count >= 8) {
                data.push_back(static_cast<char>(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        // With a code size of 2, codes 0 to 3 are colours, 4 clears the table and 5 ends the data.
        // A 2 by 2 frame takes 1 + 8 + 1 = 10 codes, or 30 bits: three whole bytes, and a last one
        // holding 6 bits that is flushed after the loop.
        put(4);
        for (int p = 0; p < w * h; ++p) {
            // The pattern moves on by one per frame, so neighbouring frames differ: pixel 0 is red
            // in frame 0 and green in frame 1.
            put(static_cast<std::uint32_t>(1 + (f + p) % 3));
            put(4);
        }
        put(5);
        if (count > 0) data.push_back(static_cast<char>(bits & 0xFF));
        // A block's length is a single byte, hence at most 255 bytes each. A length of zero ends
        // the frame's data, which is why it is written only after the loop.
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::string block = data.substr(at, 255);
            g.push_back(static_cast<char>(block.size()));
            g += block;
        }
        g.push_back('\x00');
    }
    g.push_back('\x3B');
    return g;
}

// Folds success and failure into one string, so that a table needs a single expected column and a
// mismatch prints the loader's own message.
std::string message_of(const ui::PictureResult& result) { return result ? "decoded" : result.error().message(); }

TEST(PictureLoading, document_data_is_told_apart_by_its_signature) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string outcome;
    };
    // Zeros after the end of a valid PNG do not stop it from decoding, so the padded copy tests
    // the size limit alone; one more byte tips it over.
    std::string exactly_limit = encode(sample(), "png");
    exactly_limit.resize(ui::picture_size_limit, '\0');
    std::string past_limit = exactly_limit + "x";
    // The AVIF literal is split after \x1C because the f of ftyp is a hex digit and would
    // otherwise be read as part of the escape.
    const std::vector<Case> cases = {
        {"PNG", encode(sample(), "png"), "decoded"},
        {"JPEG", encode(sample(), "jpeg"), "decoded"},
        {"BMP", encode(sample(), "bmp"), "decoded"},
        {"TIFF", encode(sample(), "tiff"), "decoded"},
        {"ICO", encode(sample(16, 16), "ico"), "decoded"},
        {"GIF", make_gif(2, 2, 2), "decoded"},
        {"QOI", "qoif\x00\x00\x00\x04"s, "this picture format is not shown"},
        {"AVIF",
         "\x00\x00\x00\x1C"
         "ftypavif"s,
         "this picture format is not shown"},
        {"farbfeld", "farbfeld", "this picture format is not shown"},
        {"drawing", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="5"/>)", "decoded"},
        {"compressed drawing", "\x1F\x8B whatever", "compressed drawings are not shown"},
        {"drawing naming a file", R"(<svg><image href="secret.png"/></svg>)", "the drawing links to files"},
        {"exactly 64 MiB", exactly_limit, "decoded"},
        {"one byte more", past_limit, "the picture is too large"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(ui::decode_document_bytes(c.bytes)), c.outcome) << c.name;
}

TEST(PictureLoading, data_links) {
    std::string png;
    // Base64 needs padding only when the length is not a multiple of 3, so the picture is widened
    // until that holds. Without it the unpadded case below would equal the padded one.
    for (int w = 1; png.empty() || png.size() % 3 == 0; ++w) png = encode(sample(w, 3), "png");
    std::string base64 = QByteArray::fromStdString(png).toBase64().toStdString();
    std::string wrapped;
    // Breaks the text every 10 characters with a line end and a space, which the loader has to
    // skip.
    for (std::size_t i = 0; i < base64.size(); i += 10) wrapped += base64.substr(i, 10) + "\r\n ";
    std::string unpadded = base64;
    while (unpadded.ends_with('=')) unpadded.pop_back();
    ASSERT_NE(unpadded, base64) << "the sample must need padding";

    auto load = [](const std::string& uri) {
        return message_of(ui::load_document_picture(ui::PictureUri{uri}, nullptr));
    };
    EXPECT_EQ(load("data:image/png;base64," + wrapped), "decoded");
    EXPECT_EQ(load("data:image/png;base64," + unpadded), "not a picture");
    EXPECT_EQ(load("data:image/png;base64"), "not a picture");
    EXPECT_EQ(load("data:image/svg+xml,%3Csvg%20xmlns%3D%22http://www.w3.org/2000/svg%22 width='4' height='4'/%3E"),
              "decoded");
    // The scheme is read in any letter case: a data link never reaches the network.
    int fetched = 0;
    // Counts calls instead of fetching. The other data links pass a null fetch, as they are
    // decoded without one.
    const ui::PictureFetch counted = [&](std::string_view) -> base::Result<std::string> {
        ++fetched;
        return std::string();
    };
    EXPECT_EQ(message_of(ui::load_document_picture(ui::PictureUri{"DATA:image/png;BASE64," + base64}, counted)),
              "decoded");
    EXPECT_EQ(fetched, 0);
    // An empty payload is still a well-formed link, so it must fail with a different message from
    // a malformed one. The exact wording is left open.
    const std::string empty = load("data:,");
    EXPECT_NE(empty, "decoded");
    EXPECT_NE(empty, "not a picture");
    EXPECT_EQ(message_of(ui::load_document_picture(ui::PictureAsset{"icons/x.svg"}, nullptr)),
              "not a document picture");
}

TEST(PictureLoading, picture_files_take_four_kinds_only) {
    qm_test::TempDir dir;
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string outcome;
    };
    // BMP and TIFF decode as document data in the test above but are refused here, so the two
    // entry points keep separate lists of kinds.
    const std::vector<Case> cases = {
        {"PNG", dir.write("a.png", encode(sample(), "png")), "decoded"},
        {"WebP", dir.write("a.webp", encode(sample(), "webp")), "decoded"},
        {"GIF", dir.write("a.gif", make_gif(3, 3, 1)), "decoded"},
        {"BMP", dir.write("a.bmp", encode(sample(), "bmp")), "not a PNG, JPEG, GIF or WebP picture"},
        {"TIFF", dir.write("a.tiff", encode(sample(), "tiff")), "not a PNG, JPEG, GIF or WebP picture"},
        {"SVG", dir.write("a.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/>"),
         "not a PNG, JPEG, GIF or WebP picture"},
        {"folder", dir.mkdir("folder"), "not a file"},
        {"missing", dir.path() / "missing.png", "not a file"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(ui::load_file_picture(c.path)), c.outcome) << c.name;
}

TEST(PictureLoading, gif_frames_within_the_budget) {
    EXPECT_EQ(message_of(ui::decode_document_bytes(make_gif(8193, 1, 1))),
              "the GIF is too large (8193 \u00D7 1 pixels)");

    // A frame is charged four bytes a pixel plus 128: 4 * 4 * 4 + 128 = 192. Three frames
    // therefore fit a budget of 576 exactly.
    const std::size_t frame_cost = 4 * 4 * 4 + 128;
    auto all = ui::decode_gif(make_gif(4, 4, 3), 3 * frame_cost);
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_EQ(all->picture->frames.size(), 3u);
    EXPECT_FALSE(all->cut);
    EXPECT_EQ(all->picture->frames[0].delay, std::chrono::milliseconds(100));

    // A budget of 384 would hold two of the three frames, yet only the first is kept: an animation
    // is shown whole or as a still, with cut set.
    auto cut = ui::decode_gif(make_gif(4, 4, 3), 2 * frame_cost);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->picture->frames.size(), 1u);
    EXPECT_TRUE(cut->cut);

    auto tiny_budget = ui::decode_gif(make_gif(4, 4, 2), 1);
    ASSERT_TRUE(tiny_budget);
    EXPECT_EQ(tiny_budget->picture->frames.size(), 1u) << "a GIF too big for the budget still shows its first frame";
    EXPECT_TRUE(tiny_budget->cut);

    EXPECT_FALSE(ui::decode_gif("GIF89a"));
}

TEST(DrawingChecks, hrefs_outside_the_drawing_are_refused) {
    // The flag is true when the drawing must be refused. Fragments, data links and https addresses
    // pass, and so does a blank value, while a value whose quote never closes counts as a link.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"(<use href="#shape"/>)", false},
        {R"(<image href="data:image/png;base64,AAAA"/>)", false},
        {R"(<a xlink:href="HTTPS://example.com">x</a>)", false},
        {R"(<image href="pic.png"/>)", true},
        {R"(<image href='C:\secret.png'/>)", true},
        {R"(<image xlink:href="  file:///etc/passwd"/>)", true},
        {R"(<image href = "pic.png"/>)", false},
        {R"(<image HREF="pic.png"/>)", false},
        {R"(<image href="   "/>)", false},
        {R"(<image href="unterminated)", true},
    };
    for (const auto& [text, links] : cases) EXPECT_EQ(ui::drawing_links_to_files(text), links) << text;
    // The gzip signature is tested on the leading bytes, so the readable svg tag after it makes no
    // difference. An empty optional means that the drawing passed.
    EXPECT_EQ(ui::check_drawing("\x1F\x8B<svg/>"s), "compressed drawings are not shown");
    EXPECT_EQ(ui::check_drawing("<svg/>"), std::nullopt);
}

// Each test gets its own server, and so its own replies and request count. The loopback option
// lifts the https-only rule for that server; default options keep the rule.
class PictureHttp : public ::testing::Test {
protected:
    ui::testing::PictureServer server;
    ui::HttpFetchOptions loopback{.loopback_http_for_tests = true};

    std::string load(const std::string& path, ui::HttpFetchOptions options) {
        // Options are captured by value, so the fetch does not depend on this call's parameter.
        return message_of(ui::load_document_picture(ui::PictureUri{server.url(path)}, [options](std::string_view url) {
            return ui::http_fetch(url, options);
        }));
    }
};

TEST_F(PictureHttp, refusals_carry_their_messages) {
    server.set("/ok.png", {.headers = {}, .body = encode(sample(), "png")});
    server.set("/big.png", {.headers = {}, .body = std::string(5000, 'x')});
    server.set("/picture.qoi", {.headers = {}, .body = "qoif\x00\x00\x00\x04"s});
    server.set("/loop", {.status = 302, .reason = "Found", .headers = "Location: /loop\r\n", .body = {}});
    // The Location is a bare path, so it has to be resolved against the address that answered with
    // the redirect.
    server.set("/hop", {.status = 301, .reason = "Moved Permanently", .headers = "Location: /ok.png\r\n", .body = {}});
    // The reason sent here is not what the message shows: the text is taken from the status code,
    // and 599 has no known name.
    server.set("/teapot", {.status = 599, .reason = "Whatever", .headers = {}, .body = {}});

    EXPECT_EQ(load("/ok.png", loopback), "decoded");
    EXPECT_EQ(load("/hop", loopback), "decoded");
    EXPECT_EQ(load("/missing.png", loopback), "404 Not Found");
    EXPECT_EQ(load("/teapot", loopback), "599 <unknown status code>");
    EXPECT_EQ(load("/picture.qoi", loopback), "this picture format is not shown");
    EXPECT_EQ(load("/loop", loopback), "the picture's address redirects too often");
    auto small = loopback;
    small.limit = 4096;
    EXPECT_EQ(load("/big.png", small), "the picture is too large");

    // The server counts a request before it replies and load blocks until the answer is in, so the
    // count has settled by now.
    const int before = server.requests();
    EXPECT_EQ(load("/ok.png", {}), "pictures are loaded only over https");
    EXPECT_EQ(server.requests(), before) << "a plain http address is never requested";
}

// Draws whatever its source answers, as an image element would.
struct PictureView {
    ui::PictureSource source;
    int renders = 0;
    gui::Element render(gui::Window& window, runtime::Context<PictureView>&) {
        ++renders;
        return gui::div().id("root").size_full().child(ui::picture_element(source(window, window.app())).id("picture"));
    }
};

// Asking is not passive: the first request for a source starts its load and answers "pending", so
// a caller must let the app run and then ask again.
std::string answer_of(runtime::TestApp& app, gui::testing::TestWindow& w, const ui::PictureSource& source) {
    const auto state = source(w.window(), app);
    if (std::holds_alternative<ui::PicturePending>(state)) return "pending";
    if (const auto* error = std::get_if<base::Error>(&state)) return error->message();
    return "picture";
}

TEST(PictureSources, only_https_and_data_links_reach_the_loader) {
    runtime::TestApp app;
    std::vector<std::string> fetched;
    const std::string png = encode(sample(), "png");
    app.set_global(ui::PictureNetwork{[&](std::string_view url) -> base::Result<std::string> {
        fetched.emplace_back(url);
        return png;
    }});
    auto view =
        app.new_entity<PictureView>([] { return PictureView{ui::markdown_image_source("HTTPS://x.org/a.png")}; });
    gui::testing::TestWindow w(app, view, {200, 200});
    w.draw();
    EXPECT_EQ(fetched, std::vector<std::string>{"HTTPS://x.org/a.png"}) << "fetched as written";
    const int renders = view.read(app).renders;
    EXPECT_GT(renders, 1) << "the waiting view is drawn again when the load ends";
    // This is a newly built source for the same address; it finds the finished picture, so
    // pictures are shared by address and not by source object.
    EXPECT_EQ(answer_of(app, w, ui::markdown_image_source("HTTPS://x.org/a.png")), "picture");
    EXPECT_EQ(fetched.size(), 1u) << "one load per source";

    // These are refused at once rather than answered with "pending", and the fetch count below
    // stays at 1.
    EXPECT_EQ(answer_of(app, w, ui::markdown_image_source("http://x.org/a.png")), "not loaded");
    EXPECT_EQ(answer_of(app, w, ui::markdown_image_source("docs/a.png")), "not loaded");
    EXPECT_EQ(answer_of(app, w, ui::markdown_image_source("file:///etc/passwd")), "not loaded");
    EXPECT_EQ(fetched.size(), 1u);
}

TEST(PictureSources, held_files_are_released_with_one_hook_call) {
    runtime::TestApp app;
    qm_test::TempDir dir;
    const auto a = dir.write("a.png", encode(sample(), "png"));
    const auto b = dir.write("b.png", encode(sample(), "png"));
    const auto broken = dir.write("c.bmp", encode(sample(), "bmp"));
    int hook_calls = 0;
    app.set_global(ui::ReleaseHook{[&](runtime::App&) { ++hook_calls; }});
    auto view = app.new_entity<PictureView>([&] { return PictureView{ui::file_image_source(a)}; });
    gui::testing::TestWindow w(app, view, {200, 200});
    // The window has already drawn this file, so the picture is ready. The path is spelled with an
    // extra dot, which std::filesystem compares as different, so the source has to normalise it.
    EXPECT_EQ(answer_of(app, w, ui::file_image_source(dir.path() / "." / "a.png")), "picture")
        << "an equal path shares the picture";
    EXPECT_EQ(answer_of(app, w, ui::file_image_source(b)), "pending");
    app.run_until_idle();
    EXPECT_EQ(answer_of(app, w, ui::file_image_source(broken)), "pending");
    app.run_until_idle();
    EXPECT_EQ(answer_of(app, w, ui::file_image_source(broken)), "not a PNG, JPEG, GIF or WebP picture");
    // The failed file is held as well: a, b and broken make 3.
    EXPECT_EQ(app.global<ui::Held>().size(), 3u);

    // Three releases that drop no decoded picture: no paths, a path that was never held, and a
    // file whose load failed. The failed entry must still go.
    ui::release_held_images({}, app);
    ui::release_held_images({dir.path() / "never.png"}, app);
    ui::release_held_images({broken}, app);
    app.run_until_idle();
    EXPECT_EQ(hook_calls, 0) << "nothing decoded was dropped";
    EXPECT_FALSE(app.global<ui::Held>().contains(broken));

    // Two decoded pictures go in one release, and the hook runs once for the call, not once per
    // picture.
    ui::release_held_images({a, b}, app);
    app.run_until_idle();
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(app.global<ui::Held>().size(), 0u);
    EXPECT_EQ(ui::cached_picture_count(app), 0u);

    // A load still running goes without calling the hook.
    const auto c = dir.write("d.png", encode(sample(), "png"));
    EXPECT_EQ(answer_of(app, w, ui::file_image_source(c)), "pending");
    // Runs only the foreground work, so the load is still unfinished when the release comes. The
    // full idle run after it must not bring the entry back.
    app.run_foreground_until_idle();
    ui::release_held_images({c}, app);
    app.run_until_idle();
    EXPECT_EQ(hook_calls, 1);
    EXPECT_FALSE(app.global<ui::Held>().contains(c));

    // After a release the next request loads the file again.
    EXPECT_EQ(answer_of(app, w, ui::file_image_source(a)), "pending");
}

}  // namespace

namespace {

// Calls the picture hook the way a markdown view would, with the address and alternative text that
// the test sets.
struct HookHost {
    std::string url;
    std::string alt;
    gui::Element render(gui::Window& window, runtime::Context<HookHost>&) {
        auto root = gui::div().id("root");
        const kit::markdown::Picture picture{.url = url, .title = {}, .alt = alt};
        // The hook may return nothing, and then no child is added. The "shown" id therefore exists
        // only when the hook supplied an element of its own.
        if (auto shown = ui::markdown_hooks().picture(picture, window, window.app())) root.child(shown->id("shown"));
        return root;
    }
};

TEST(MarkdownHooks, pictures_pass_the_gate_or_show_their_alternative_text) {
    runtime::TestApp app;
    // The plain http address is refused by the gate. With no alternative text the hook has to show
    // the refusal itself.
    auto host = app.new_entity<HookHost>([] { return HookHost{"http://x.org/a.png", ""}; });
    gui::testing::TestWindow w(app, host, {300, 100});
    EXPECT_EQ(w.text("shown"), "not loaded");
    // Changing the field alone does not redraw the view; notify marks it as changed, so the draw
    // that follows renders it again with the new text.
    host.update(app, [](HookHost& h, runtime::Context<HookHost>& cx) {
        h.alt = "a chart";
        cx.notify();
    });
    w.draw();
    EXPECT_FALSE(w.exists("shown")) << "the view shows the alternative text instead";
}

}  // namespace
