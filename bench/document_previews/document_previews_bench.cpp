// The document previews' heavy readings beside the bare library calls on the
// same input: an 8000 × 6000 JPEG decoded reduced against a bare image
// reader with the same scaled size (the target is at most 1.2 times), and
// 50 MB of JSON read into tree rows against the JSON library's own parse
// into its values (at most 2 times).

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "preview/tree.h"
#include "preview/tree_rows.h"
#include "ui/images_safe/picture_file.h"

namespace {

const std::string& big_jpeg() {
    static const std::string bytes = [] {
        QImage image(8000, 6000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        return out.toStdString();
    }();
    return bytes;
}

const std::string& big_json() {
    static const std::string text = [] {
        std::string out = "[";
        for (int i = 0; out.size() < 50'000'000; ++i) {
            if (i) out += ',';
            out += R"({"id":)" + std::to_string(i) + R"(,"name":"item )" + std::to_string(i) + R"(","price":)" +
                   std::to_string(i) + R"(.25,"tags":["a","b"],"ok":true,"note":null})";
        }
        return out + "]";
    }();
    return text;
}

void BM_ReducedDecode(benchmark::State& state) {
    const std::string& bytes = big_jpeg();
    for (auto _ : state) benchmark::DoNotOptimize(ui::decode_picture_file(bytes));
}
BENCHMARK(BM_ReducedDecode)->Unit(benchmark::kMillisecond);

void BM_BareScaledRead(benchmark::State& state) {
    const std::string& bytes = big_jpeg();
    for (auto _ : state) {
        QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        reader.setScaledSize(QSize(4096, 3072));
        benchmark::DoNotOptimize(reader.read());
    }
}
BENCHMARK(BM_BareScaledRead)->Unit(benchmark::kMillisecond);

void BM_JsonToTreeRows(benchmark::State& state) {
    const std::string& text = big_json();
    for (auto _ : state) {
        auto root = preview::read_json(text);
        auto rows = preview::tree::rows_of(*root, preview::tree::default_expanded(*root));
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_JsonToTreeRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareJsonParse(benchmark::State& state) {
    const std::string& text = big_json();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_BareJsonParse)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // The image readers are plugins, found through the application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
