/*
 * Runs a picture document inside a test app and checks the work done around it: the canvas view,
 * the size estimate, renders for agents and saving. The fixture writes a PNG, opens it as a
 * document and lets the app run until idle. Later changes go through one helper that updates the
 * document, reports the change and waits again, so the tests look at settled results and not at
 * work under way.
 */
#include "studio_picture/picture_work.h"

#include <gtest/gtest.h>

#include <fstream>

#include <QImage>

#include "runtime/test_app.h"
#include "studio_picture/encode.h"
#include "studio_picture/picture_document.h"
#include "test_support/temp_dir.h"

namespace studio {
namespace {

// Member order matters: doc is opened from a file in dir through app, so both must be built before
// it, and they are destroyed after it.
struct Fixture {
    qm_test::TempDir dir;
    runtime::TestApp app;
    runtime::Entity<ImageDocument> doc;
    Fixture() : doc(open_at(dir.path() / "shot.png", app)) { app.run_until_idle(); }
    // Static because it runs in the constructor's initialiser list, while doc does not exist yet.
    static runtime::Entity<ImageDocument> open_at(const std::filesystem::path& path, runtime::App& app) {
        Picture p(40, 30);
        for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
            // Lets red vary from pixel to pixel, wrapping at 256: 0, 28, 56 and so on.
            p.pixels[i] = std::uint8_t(i * 7);
            p.pixels[i + 3] = 255;
        }
        std::ofstream(path, std::ios::binary) << *encode_picture(p, Format::Png, 85, false);
        return open_image_document(app, path, std::nullopt);
    }
    // Refers into the live document, so pointers taken from it should be fetched again after a
    // change.
    const PictureWork& work() { return *doc.read(app).work; }
    void change(auto&& fn) {
        doc.update(app, [&](ImageDocument& d, runtime::Context<ImageDocument>& cx) {
            fn(d);
            // Called after fn, so that it sees the document as changed. Without running the app to
            // idle afterwards, the checks could still meet the previous view or estimate.
            d.edit_changed(app.now());
            cx.notify();
        });
        app.run_until_idle();
    }
};

TEST(PictureWork, the_canvas_follows_the_edit) {
    Fixture f;
    ASSERT_TRUE(f.work().view);
    EXPECT_EQ(f.work().view->pixels->width, 40u);
    f.change([](ImageDocument& d) {
        ImageEdit edit = d.edit();
        edit.orientation.turns = 1;
        d.history.record("turn", edit);
    });
    // A quarter turn makes 40 × 30 into 30 × 40, and the view it replaces leaves one entry among
    // the retired images.
    EXPECT_EQ(f.work().view->pixels->width, 30u);
    EXPECT_EQ(f.work().retired_images.size(), 1u);
    set_cropping(f.doc, true, f.app);
    f.app.run_until_idle();
    EXPECT_TRUE(f.work().view->cropping);
}

TEST(PictureWork, the_estimate_runs_only_while_wanted_and_keeps_its_render) {
    Fixture f;
    EXPECT_TRUE(std::holds_alternative<EstimateNotAsked>(f.work().estimate.state));
    set_estimate_on(f.doc, true, f.app);
    f.app.run_until_idle();
    const auto* done = std::get_if<EstimateDone>(&f.work().estimate.state);
    ASSERT_TRUE(done);
    EXPECT_EQ(f.work().estimate.revision, f.doc.read(f.app).revision);
    EXPECT_EQ(done->width, 40u);

    // Only the settings change: the kept render is encoded again.
    f.change([](ImageDocument& d) { d.export_settings.format = Format::Jpeg; });
    // Still one full render: changing the format encodes the kept pixels again, while the revision
    // moves along with the document.
    EXPECT_EQ(f.work().full_renders, 1u);
    ASSERT_TRUE(std::holds_alternative<EstimateDone>(f.work().estimate.state));
    EXPECT_EQ(f.work().estimate.revision, f.doc.read(f.app).revision);

    // At three bytes per pixel an uncompressed 40 × 30 picture takes 3600 bytes, so 1 KB is out of
    // reach and the estimate ends in a message.
    f.change([](ImageDocument& d) {
        d.export_settings.max_kb = 0 + 1;
        d.export_settings.format = Format::Bmp;
    });
    const auto* failed = std::get_if<EstimateFailed>(&f.work().estimate.state);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "it cannot be made 1 KB or smaller; allow more, or choose JPEG");

    set_estimate_on(f.doc, false, f.app);
    // With the estimate off, a change of quality must leave the old revision in place, and the
    // kept render is let go.
    const std::uint64_t before = f.work().estimate.revision;
    f.change([](ImageDocument& d) { d.export_settings.quality = 20; });
    EXPECT_EQ(f.work().estimate.revision, before);
    EXPECT_FALSE(f.work().estimate_render);
}

TEST(PictureWork, agents_get_the_result_as_png_with_its_scale) {
    Fixture f;
    ImageEdit edit;
    // The edit gives 80 × 60 and the limit of 20 applies to the longer side, so 20 × 15 comes out.
    // The scale is measured against the edited size, 20 / 80, and not against the 40-pixel source.
    edit.resize = Size{80, 60};
    auto rendered = f.app.block_on(f.doc.read(f.app).render(edit, 20, f.app));
    // Two layers to check: whether an answer came at all, and whether that answer is a result or
    // an error.
    ASSERT_TRUE(rendered && *rendered) << (rendered ? rendered->error().with_causes() : "no answer");
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>((*rendered)->png.data()), int((*rendered)->png.size()));
    EXPECT_EQ(image.width(), 20);
    EXPECT_EQ(image.height(), 15);
    EXPECT_DOUBLE_EQ((*rendered)->scale, 0.25);

    const auto target = f.dir.path() / "out.webp";
    auto saved = f.app.block_on(f.doc.read(f.app).save_as(target, {Format::Webp, 85, std::nullopt, false}, f.app));
    ASSERT_TRUE(saved && *saved);
    // Still the original 40, as the edit was handed to render and did not become the document's
    // own.
    EXPECT_EQ((*saved)->width, 40u);
    EXPECT_EQ((*saved)->bytes, std::filesystem::file_size(target));
}

TEST(PictureWork, number_fields_read_plain_whole_numbers) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> want;
    };
    // Outer spaces and a leading plus are accepted. Empty text is no number, which differs from 0,
    // and 4294967296 is one more than 32 bits can hold.
    for (const Case c :
         {Case{" 640 ", 640}, Case{"+640", 640}, Case{"0", 0}, Case{"", std::nullopt}, Case{"+", std::nullopt},
          Case{"-5", std::nullopt}, Case{"4294967296", std::nullopt}, Case{"12px", std::nullopt}})
        EXPECT_EQ(read_field_number(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace studio
