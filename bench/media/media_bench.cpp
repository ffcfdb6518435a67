// The live tools' picture work against bare loops on the same input: a
// 1080p frame as PNG beside bare libpng at level 1 on the same pixels; the
// recorder thread's cost per frame beside a bare loop of fitting, NeuQuant
// and giflib; a frame swap and redraw of the surface beside a bare
// QPainter::drawImage of the same frame.

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <QPainter>
#include <random>

#include "gui/testing/test_window.h"
#include "gui/view.h"
#include "media/frame.h"
#include "media/neuquant.h"
#include "media/recorder.h"
#include "media/surface_view.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "test_support/temp_dir.h"

namespace {

// Builds a repeatable picture: the same size and seed give the same pixels, so a benchmark and its
// bare counterpart work on equal input.
media::SurfaceFrame page_like(std::uint32_t w, std::uint32_t h, unsigned seed) {
    // Flat areas with some noise, as a page's screenshot has.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    std::mt19937 random(seed);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
            // Rows fall in bands of 18, and every third band is text: rows 18 to 35, then 72 to
            // 89. In those bands about one pixel in four is dark. The band test comes first, so
            // random numbers are drawn only inside text bands.
            const bool text = (y / 18) % 3 == 1 && (random() % 4 == 0);
            // The shade steps down by 4 every 60 rows: at row 1079 it is 240 - 17 * 4 = 172. The
            // third byte does the same across the width, reaching 245 - 15 * 3 = 200 at column
            // 1919.
            p[0] = text ? 30 : std::uint8_t(240 - (y / 60) * 4);
            p[1] = text ? 30 : 240;
            p[2] = text ? 30 : std::uint8_t(245 - (x / 120) * 3);
            p[3] = 255;
        }
    // Handed over as the live producers hand theirs (decoded screencast and
    // video pictures): in a form without alpha.
    auto* held = new std::vector<std::uint8_t>(std::move(px));
    // QImage uses the vector's bytes without copying them, so the vector must outlive every image
    // that shares them. The cleanup function deletes it when the last one goes.
    auto image = std::make_shared<const QImage>(
        held->data(), int(w), int(h), qsizetype(w) * 4, QImage::Format_RGB32,
        [](void* bytes) { delete static_cast<std::vector<std::uint8_t>*>(bytes); }, held);
    return media::frame_of_image(std::move(image));
}

// libpng calls this with each piece of output. The pointer given to png_set_write_fn is the vector
// to append to.
void write_to(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void BM_EncodeFrame(benchmark::State& state) {
    const media::SurfaceFrame frame = page_like(1920, 1080, 1);
    for (auto _ : state) benchmark::DoNotOptimize(media::encode_frame(frame));
}

void BM_BareLibpng(benchmark::State& state) {
    // The conversion to RGBA happens once, ahead of the loop, so the bare side's time holds only
    // libpng's work and the growth of the output vector.
    const media::RgbaBuffer rgba = media::frame_rgba(page_like(1920, 1080, 1));
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, write_to, nullptr);
        png_set_compression_level(png, 1);
        // With all filters allowed, libpng chooses one for each row, which costs time on every row
        // but tends to shrink the output.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        png_set_IHDR(png, info, rgba.width, rgba.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < rgba.height; ++y)
            png_write_row(png, rgba.pixels.data() + std::size_t(y) * rgba.width * 4);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.data());
    }
}

constexpr int recorded_frames = 8;

// One iteration is a whole recording of eight frames: opening the file, starting the feeder, and
// running the recorder on this thread until the queue is closed and emptied. The pictures are made
// beforehand and are not timed.
void BM_RecorderThreadPerFrame(benchmark::State& state) {
    std::vector<media::SurfaceFrame> frames;
    for (int i = 0; i < recorded_frames; ++i) frames.push_back(page_like(1920, 1080, unsigned(i)));
    qm_test::TempDir temp;
    for (auto _ : state) {
        const int fd =
            bench_support::bare_open((temp.path() / "r.gif"), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        media::recorder::GifWriter gif(fd);
        media::recorder::FrameQueue queue;
        auto feeder = std::thread([&] {
            for (int i = 0; i < recorded_frames; ++i) {
                // A refused push is tried again, so all eight frames reach the recorder however
                // slowly it takes them. Their timestamps run from 0 to 875 ms in steps of 125.
                while (!queue.try_push({std::chrono::milliseconds(125 * i), frames[std::size_t(i)]}))
                    std::this_thread::yield();
            }
            // Closing the queue tells the recorder that no more frames will come. Without it, run
            // would keep waiting and the join below would never be reached.
            queue.close();
        });
        benchmark::DoNotOptimize(media::recorder::run(gif, queue));
        feeder.join();
    }
    // The time column covers eight frames; the items per second count single ones.
    state.SetItemsProcessed(state.iterations() * recorded_frames);
}

void BM_BareFitQuantiseGif(benchmark::State& state) {
    std::vector<media::SurfaceFrame> frames;
    for (int i = 0; i < recorded_frames; ++i) frames.push_back(page_like(1920, 1080, unsigned(i)));
    qm_test::TempDir temp;
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = EGifOpenFileName((temp.path() / "b.gif").c_str(), false, &error);
        EGifSetGifVersion(gif, true);
        bool first = true;
        for (const auto& frame : frames) {
            const media::RgbaBuffer rgba = media::frame_rgba(media::fit_frame(frame, 720));
            // The screen description must come before the first image and is written once. Its
            // size comes from the first fitted frame, which suits the rest because all the inputs
            // are equally large. No global colour map is given, as each frame brings its own.
            if (first) EGifPutScreenDesc(gif, int(rgba.width), int(rgba.height), 8, 0, nullptr);
            first = false;
            const media::NeuQuant quantiser(rgba.pixels, 20);
            const auto palette = quantiser.palette();
            const auto indices = quantiser.map(rgba.pixels);
            GifColorType colours[256];
            // The palette is a flat run of three bytes per colour: entry 10 comes from bytes 30,
            // 31 and 32.
            for (int i = 0; i < 256; ++i)
                colours[i] = {palette[std::size_t(i) * 3], palette[std::size_t(i) * 3 + 1],
                              palette[std::size_t(i) * 3 + 2]};
            ColorMapObject* map = GifMakeMapObject(256, colours);
            EGifPutImageDesc(gif, 0, 0, int(rgba.width), int(rgba.height), false, map);
            GifFreeMapObject(map);
            // The indices hold one byte per pixel without padding, so row y starts at y * width.
            for (std::uint32_t y = 0; y < rgba.height; ++y)
                EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + std::size_t(y) * rgba.width),
                            int(rgba.width));
        }
        EGifCloseFile(gif, &error);
    }
    state.SetItemsProcessed(state.iterations() * recorded_frames);
}

// The window's root view, there only to stretch the surface over the whole window.
struct Host {
    runtime::Entity<media::SurfaceView> surface;
    gui::Element render(gui::Window&, runtime::Context<Host>&) {
        return gui::div().size_full().child(gui::view(surface));
    }
};

// Each iteration hands the surface a new frame, lets the window draw, and paints the result into
// an image in memory. Wrapping the picture under a fresh identity is kept out of the timing.
void BM_SurfaceSwapAndRedraw(benchmark::State& state) {
    runtime::TestApp app;
    auto surface = app.new_entity<media::SurfaceView>();
    auto host = app.new_entity<Host>([&] { return Host{surface}; });
    gui::testing::TestWindow w(app, host, {1280, 720});
    // Live frames: each a new picture.
    std::vector<media::SurfaceFrame> frames;
    for (int i = 0; i < 16; ++i) frames.push_back(page_like(1280, 720, unsigned(i)));
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    std::size_t n = 0;
    for (auto _ : state) {
        // The sixteen pictures are used in turn: the counter at 16 gives picture 0 again.
        const media::SurfaceFrame& next = frames[n++ % frames.size()];
        state.PauseTiming();
        // A frame shown twice would keep its identity; a live one never does.
        const media::SurfaceFrame fresh{
            std::make_shared<media::SurfacePicture>(media::SurfacePicture{next.picture->image, next.picture->byte_count,
                                                                          gui::new_picture_id(), next.picture->opaque}),
            next.width, next.height};
        state.ResumeTiming();
        surface.update(app, [&](media::SurfaceView& s, media::SurfaceView::Cx& cx) { s.set_frame(fresh, cx); });
        w.draw();
        QPainter painter(&target);
        w.window().paint(painter);
    }
}

// The floor for the redraw above: the same sixteen pictures and the same target format, drawn at
// their own size so that no scaling is involved. The painter is made and ended inside the timing
// on both sides.
void BM_BareDrawImage(benchmark::State& state) {
    std::vector<media::SurfaceFrame> frames;
    for (int i = 0; i < 16; ++i) frames.push_back(page_like(1280, 720, unsigned(i)));
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    std::size_t n = 0;
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(QRectF(0, 0, 1280, 720), frames[n++ % frames.size()].picture->image);
    }
}

BENCHMARK(BM_EncodeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecorderThreadPerFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFitQuantiseGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurfaceSwapAndRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDrawImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
