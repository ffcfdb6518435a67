// The test room's slow pieces beside the bare loops on the same input: the
// Playwright text of a 500-step test against joining as many fixed lines (at
// most 3x), and the three pictures a look review decodes (1920 by 1080 PNGs)
// against three bare QImage::loadFromData calls (at most 1.3x; the room does
// it on the background executor).

#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "media/frame.h"
#include "uitest/export.h"

namespace {

using namespace uitest;

// The remainder by five picks the kind, giving 100 steps of each: step 7 has remainder 2 and
// expects the text "Total 7". The running number keeps most of the steps' texts distinct.
TestCase long_test() {
    TestCase test{"Checkout", "pays with a card\nand signs out", Target::web("http://localhost:3000"), {}, {}};
    for (int i = 0; i < 500; ++i) {
        switch (i % 5) {
            case 0:
                test.steps.push_back(steps::Click{Element{"button", fmt::format("Item {}", i), "Cart", 1, {}}});
                break;
            case 1:
                test.steps.push_back(
                    steps::Type{"{{secret:password}}", Element{"textbox", "Password", {}, {}, {}}, true});
                break;
            case 2:
                test.steps.push_back(steps::ExpectText{fmt::format("Total {}", i)});
                break;
            case 3:
                test.steps.push_back(steps::ExpectUrl{"/cart?step=2"});
                break;
            default:
                test.steps.push_back(steps::ExpectLook{fmt::format("look-{}", i), {{0, 0, 10, 10}}});
        }
    }
    return test;
}

void BM_PlaywrightTestOf500Steps(benchmark::State& state) {
    // Built before the loop, so only the writing of the text is timed.
    const TestCase test = long_test();
    for (auto _ : state) benchmark::DoNotOptimize(playwright_test_text(test, ".quillmarch/tests/checkout.json"));
}
BENCHMARK(BM_PlaywrightTestOf500Steps);

void BM_Join500FixedLines(benchmark::State& state) {
    // One line for each of the 500 steps and 15 more.
    const std::vector<std::string> lines(515,
                                         "  await page.getByRole('button', { name: 'Item 1', exact: true }).click();");
    for (auto _ : state) {
        std::string out;
        // The sum makes a temporary string for each line, and the output grows without a reserve;
        // both costs belong to the baseline.
        for (const std::string& line : lines) out += line + "\n";
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Join500FixedLines);

std::vector<QByteArray> screen_pictures() {
    std::vector<QByteArray> out;
    for (int n = 0; n < 3; ++n) {
        QImage image(1920, 1080, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            // RGB32 stores each pixel in 32 bits, so a row can be written as an array of QRgb.
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            // The mask wraps each channel into 0 to 255. In picture 2, the pixel at x 200, y 100
            // gets red 280 & 255 = 24, green 300 & 255 = 44 and blue 200 ^ 100 = 172. Only red
            // depends on the picture's number, which is what makes the three differ.
            for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x + n * 40) & 0xff, (y * 3) & 0xff, (x ^ y) & 0xff);
        }
        QByteArray bytes;
        // The buffer writes straight into the byte array, which is declared first and so outlives
        // it.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        out.push_back(bytes);
    }
    return out;
}

void BM_DecodeLookReview(benchmark::State& state) {
    // Drawing and PNG encoding happen here, outside the timed loop. The span passed below only
    // borrows the bytes, so this list must stay alive and unchanged through each decode.
    const std::vector<QByteArray> pictures = screen_pictures();
    for (auto _ : state) {
        for (const QByteArray& bytes : pictures)
            benchmark::DoNotOptimize(media::decode_image(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()))));
    }
}
BENCHMARK(BM_DecodeLookReview)->Unit(benchmark::kMillisecond);

void BM_BareLoadFromData(benchmark::State& state) {
    const std::vector<QByteArray> pictures = screen_pictures();
    for (auto _ : state) {
        for (const QByteArray& bytes : pictures) {
            QImage image;
            // With no format named, Qt recognises PNG from the data's header. The call returns
            // only whether it succeeded; the pixels go into the image, which is new for each
            // picture, so allocating and freeing it is timed too.
            benchmark::DoNotOptimize(image.loadFromData(bytes));
        }
    }
}
BENCHMARK(BM_BareLoadFromData)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
