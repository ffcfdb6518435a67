/*
 * Checks PDF viewing in layers: the pure geometry of zoom, page stacking and render scale, then
 * opening and drawing files, then the view inside a document window, and last a page drawn while
 * its drive is held. The input PDFs are mostly made on the spot, so the sizes and colours compared
 * against are known beforehand. Window tests must alternate pending work with drawing before they
 * look at text, pictures or offsets. Zoom and scroll carry over from step to step within a test,
 * so the order of its clicks and keys matters.
 */
#include <cmath>
#include <cstdlib>

#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

#include <fstream>

#include <gtest/gtest.h>

#include "documents/tests/document_fixture.h"
#include "documents/tests/held_drive.h"
#include "documents/viewers/pdf_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// In points, 72 to the inch: 210 mm × 72 / 25.4 gives the width of 595.2756, and 297 mm gives the
// height.
const QSizeF a4{595.2756, 841.8898};

// A PDF of A4 pages, each with its number written large, and a last page in
// landscape when asked.
void write_pdf(const fs::path& file, int pages, bool landscape_last = false) {
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one painter unit is one point, so the coordinates drawn below are in the
    // same unit as a4.
    writer.setResolution(72);
    // Declared after the writer, so it is destroyed first and ends the document while the writer
    // still exists. Callers can open the finished file as soon as the function returns.
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // The painter already stands on the first page, so a new one is started only from the
        // second on. The orientation has to change before newPage, since it takes effect on the
        // next page started. With a single page this branch is not reached and landscape_last has
        // no effect.
        if (i > 0) {
            if (landscape_last && i == pages - 1) writer.setPageOrientation(QPageLayout::Landscape);
            writer.newPage();
        }
        painter.fillRect(QRectF(40, 40, 200, 120), QColor(40, 90, 200));
        QFont font = painter.font();
        font.setPixelSize(48);
        painter.setFont(font);
        painter.drawText(QPointF(60, 300), QString("Page %1").arg(i + 1));
    }
}

// A well-formed PDF whose page tree is empty, its offsets counted.
std::string pdf_without_pages() {
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> at;
    // Notes where the object starts before appending it, then uses the count of offsets as its
    // number, so objects are numbered from 1 in call order. The references "2 0 R" and "1 0 R"
    // below depend on that order.
    auto object = [&](const std::string& body) {
        at.push_back(out.size());
        out += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [] /Count 0 >>");
    // Taken before the table is appended, because startxref must give the offset of the word xref
    // itself.
    const std::size_t xref = out.size();
    out += "xref\n0 3\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, which is why a space stands before the newline. The
    // header line is 9 bytes long, so object 1 gets 0000000009, and object 2, which starts 49
    // bytes later, gets 0000000058.
    for (std::size_t offset : at) out += fmt::format("{:010} 00000 n \n", offset);
    out += fmt::format("trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
    return out;
}

TEST(PdfGeometry, zoom_scale_and_wanted_pages_follow_the_pane) {
    const std::vector<QSizeF> a4s(20, a4);
    // A width of 800 leaves 768 for the page: 768 / 595.2756 = 1.2902.
    EXPECT_NEAR(pdf_fit_zoom(800, a4s), 1.2902, 1e-4);
    // Widths of 150 and 0 give the same zoom, 168 / 595.2756 = 0.2822, so a very narrow pane meets
    // a floor instead of a zoom of zero or less.
    EXPECT_NEAR(pdf_fit_zoom(150, a4s), 0.2822, 1e-4);
    EXPECT_NEAR(pdf_fit_zoom(0, a4s), 0.2822, 1e-4);
    // A page one point wide would need a zoom in the hundreds to fill the pane, so the upper limit
    // decides.
    EXPECT_FLOAT_EQ(pdf_fit_zoom(800, {QSizeF(1, 1)}), pdf_max_zoom);

    struct Scale {
        const char* name;
        QSizeF page;
        float device_zoom;
        double scale;
        std::uint32_t width;
    };
    // Uncapped, the scale is the device zoom and the width is rounded: 595.2756 × 2 = 1190.55
    // gives 1191. Both capped rows come to about 16 million pixels, 3363 × 4757 for the A4 page
    // and 4000 × 4000 for the huge one.
    for (const Scale& c : {Scale{"A4 at zoom 1 on a doubled screen", a4, 2.0f, 2.0, 1191},
                           Scale{"A4 at zoom 8 meets the area cap", a4, 8.0f, 5.6503, 3363},
                           Scale{"a huge page meets the side cap", QSizeF(14400, 14400), 1.0f, 0.2778, 4000}}) {
        const float scale = pdf_render_scale(c.page, c.device_zoom);
        EXPECT_NEAR(scale, c.scale, 1e-4) << c.name;
        EXPECT_EQ(pdf_pixel_width(c.page, scale), c.width) << c.name;
    }

    // No page in view (a pane of no height) still asks for the first two.
    EXPECT_EQ(pdf_wanted_pages(a4s, 1.0, 0, 0), (std::pair<std::size_t, std::size_t>{0, 1}));
    const double page10 = pdf_page_top(a4s, 1.0, 10);
    // Ends the view inside page 12: from the top of page 13 it goes back by two gaps. Pages 10 to
    // 12 are then in view, and one neighbour on each side makes the inclusive range 9 to 13.
    const double height = pdf_page_top(a4s, 1.0, 13) - page10 - 2 * pdf_gap;
    EXPECT_EQ(pdf_wanted_pages(a4s, 1.0, page10, height), (std::pair<std::size_t, std::size_t>{9, 13}));
    // The last page has no neighbour after it, so the range stops at index 19 and does not run
    // past the list.
    EXPECT_EQ(pdf_wanted_pages(a4s, 1.0, pdf_page_top(a4s, 1.0, 19), 500),
              (std::pair<std::size_t, std::size_t>{18, 19}));
    EXPECT_EQ(pdf_page_at(a4s, 1.0, 0), 0u);
    // A position just above the top of page 3 still counts as page 2, so a position between two
    // pages belongs to the one before.
    EXPECT_EQ(pdf_page_at(a4s, 1.0, pdf_page_top(a4s, 1.0, 3) - 1), 2u);
}

TEST(PdfGeometry, a_zoom_keeps_the_point_under_the_anchor) {
    const std::vector<QSizeF> pages{a4, QSizeF(842, 595), a4};
    const QSizeF pane(800, 600);
    // Scrolled into the second page; the anchor is inside the pane.
    const QPointF offset(0, -900);
    // The offset is negative when scrolled down, so the anchor lies at 300 + 900 = 1200 in the
    // content. That is below the first page, which is about 842 tall, and within the second.
    const QPointF anchor(400, 300);
    // Turns a pane position into a page index and a point on that page in unzoomed units, so
    // results at different zooms can be compared. Pages are centred in a content width set by the
    // widest one, 842 here, or by the pane if that is wider.
    auto page_point = [&](QPointF off, double zoom) {
        const QPointF c = anchor - off;
        const std::size_t p = pdf_page_at(pages, zoom, c.y());
        const double content_w = std::max(pane.width(), zoom * 842 + 2 * pdf_gap);
        const double left = (content_w - zoom * pages[p].width()) / 2;
        return std::pair{p, QPointF((c.x() - left) / zoom, (c.y() - pdf_page_top(pages, zoom, p)) / zoom)};
    };
    // The same anchor is mapped before and after the zoom from 1.0 to 1.5; page and point must
    // both agree, as a matching point on another page would prove nothing.
    const auto [page, point] = page_point(offset, 1.0);
    const QPointF after = pdf_zoomed_offset(pages, pane, offset, anchor, 1.0, 1.5);
    const auto [page_after, point_after] = page_point(after, 1.5);
    EXPECT_EQ(page, 1u);
    EXPECT_EQ(page_after, page);
    EXPECT_NEAR(point_after.x(), point.x(), 1e-6);
    EXPECT_NEAR(point_after.y(), point.y(), 1e-6);
    // At the top the offset cannot go past the content's edge.
    EXPECT_EQ(pdf_zoomed_offset(pages, pane, QPointF(0, 0), QPointF(400, 0), 1.0, 0.2), QPointF(0, 0));
}

struct PdfFiles : ::testing::Test {
    qm_test::TempDir dir;
};

TEST_F(PdfFiles, pages_open_with_their_sizes_and_what_is_no_pdf_says_so) {
    write_pdf(dir.path() / "two.pdf", 2, true);
    auto opened = open_pdf(dir.path() / "two.pdf");
    ASSERT_TRUE(opened) << opened.error().with_causes();
    ASSERT_EQ(opened->page_sizes.size(), 2u);
    EXPECT_NEAR(opened->page_sizes[0].width(), a4.width(), 1);
    EXPECT_NEAR(opened->page_sizes[0].height(), a4.height(), 1);
    // Landscape swaps the sides, so the second page is as wide as an A4 page is tall.
    EXPECT_NEAR(opened->page_sizes[1].width(), a4.height(), 1);
    EXPECT_EQ(opened->file_size, fs::file_size(dir.path() / "two.pdf"));
    // The second argument scales points to pixels: 595.2756 × 0.5 = 297.6, so the picture is 298
    // pixels wide. At this scale pixel (40, 30) shows the point (80, 60), which lies in the blue
    // box.
    auto picture = opened->document->render_page(0, 0.5f);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), std::lround(a4.width() * 0.5));
    // Opaque white where the page paints nothing, the page's box where it does.
    EXPECT_EQ(picture->pixelColor(picture->width() - 2, picture->height() - 2), QColor(Qt::white));
    EXPECT_EQ(picture->pixelColor(40, 30), QColor(40, 90, 200));
    // Every pixel, the page's soft edges too, is what a painter makes of the
    // renderer's page laid over white.
    QPdfDocument bare;
    ASSERT_EQ(bare.load(QString::fromStdString((dir.path() / "two.pdf").string())), QPdfDocument::Error::None);
    // Rendered at the very size of the picture, since comparing the images pixel by pixel needs
    // equal dimensions.
    QImage expected = bare.render(0, picture->size());
    {
        // DestinationOver puts the white beneath what is already there, so half-transparent edge
        // pixels blend with it instead of being covered. The inner scope ends the painter before
        // the image is compared.
        QPainter painter(&expected);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(expected.rect(), Qt::white);
    }
    EXPECT_EQ(*picture, expected);
    // Page indexes start at 0, so 2 is one past the end of a two-page file and yields no picture.
    EXPECT_FALSE(opened->document->render_page(2, 1.0f));

    dir.write("empty.pdf", "");
    dir.write("text.pdf", "hello, no PDF here\n");
    dir.write("blank.pdf", pdf_without_pages());
    for (const char* name : {"empty.pdf", "text.pdf"}) {
        auto failed = open_pdf(dir.path() / name);
        ASSERT_FALSE(failed) << name;
        EXPECT_EQ(failed.error().with_causes(), "Not a readable PDF (Invalid); it may be encrypted.") << name;
    }
    // The renderer refuses an empty page tree as it loads, or the count says so.
    auto blank = open_pdf(dir.path() / "blank.pdf");
    ASSERT_FALSE(blank);
    EXPECT_TRUE(blank.error().with_causes() == "This PDF has no pages." ||
                blank.error().with_causes() == "Not a readable PDF (Invalid); it may be encrypted.");
    auto missing = open_pdf(dir.path() / "missing.pdf");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().with_causes().find("No such file"), std::string::npos) << missing.error().with_causes();
}

TEST_F(PdfFiles, an_encrypted_garbage_or_truncated_pdf_says_which) {
    write_pdf(dir.path() / "two.pdf", 2, true);
    std::string bytes;
    {
        std::ifstream in(dir.path() / "two.pdf", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A PDF keeps its cross-reference table and trailer at its end, so the first third of the
    // bytes has neither.
    dir.write("truncated.pdf", bytes.substr(0, bytes.size() / 3));
    dir.write("garbage.pdf", "%PDF-1.7\n" + std::string(4000, '\x9d'));
    for (const char* name : {"truncated.pdf", "garbage.pdf"}) {
        auto read = open_pdf(dir.path() / name);
        // A cut file may still show the pages it holds whole; it never crashes.
        if (read) {
            // Opening may succeed for the truncated file only; if the garbage opened, this
            // comparison would fail.
            EXPECT_STREQ(name, "truncated.pdf");
            continue;
        }
        EXPECT_EQ(read.error().with_causes(), "Not a readable PDF (Invalid); it may be encrypted.") << name;
    }
    // The checks above need no outside tool and have already run when the rest is skipped for want
    // of qpdf.
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf encrypts the PDF";
    ASSERT_EQ(std::system(("cd " + dir.path().string() +
                           " && qpdf --encrypt secret secret 256 -- two.pdf locked.pdf >/dev/null 2>&1")
                              .c_str()),
              0);
    auto locked = open_pdf(dir.path() / "locked.pdf");
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().with_causes(), "Not a readable PDF (Decryption(PasswordProtected)); it may be encrypted.");
    // Encrypted without a user password: readable as it is.
    ASSERT_EQ(std::system(
                  ("cd " + dir.path().string() + " && qpdf --encrypt '' owner 256 -- two.pdf open.pdf >/dev/null 2>&1")
                      .c_str()),
              0);
    auto open = open_pdf(dir.path() / "open.pdf");
    ASSERT_TRUE(open) << open.error().with_causes();
    EXPECT_EQ(open->page_sizes.size(), 2u);
}

struct PdfDocumentView : ::testing::Test {
    testing::DocumentFixture f;
    PdfDocumentView() {
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
        kit::use_builtin_icons();
    }
    // The lookup throws if the preview's viewer is not a PdfView, so call it only after a PDF has
    // been opened in the fixture.
    runtime::Entity<PdfView> pdf() const {
        return std::get<runtime::Entity<PdfView>>(f.v().file_preview()->read(f.app).viewer());
    }
    // Drawing can ask for page pictures, and their arrival calls for another drawing, so work and
    // drawing take turns for several rounds.
    void settle(gui::testing::TestWindow& window) {
        for (int i = 0; i < 4; ++i) {
            f.app.run_until_idle();
            window.draw();
        }
    }
};

TEST_F(PdfDocumentView, pages_in_view_are_drawn_and_the_buttons_zoom) {
    write_pdf(f.dir.path() / "report.pdf", 3);
    f.open(f.dir.path() / "report.pdf");
    gui::testing::TestWindow window(f.app, f.doc, {640, 480});
    settle(window);
    ASSERT_TRUE(window.exists("pdf-pages")) << window.text("document-file-preview");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the text after the dot is left open.
    EXPECT_EQ(window.text("pdf-page-count").rfind("Page 1 of 3 · ", 0), 0u) << window.text("pdf-page-count");
    EXPECT_EQ(window.text("pdf-fit"), "Fit width");
    const PdfView& view = pdf().read(f.app);
    EXPECT_FLOAT_EQ(view.current_zoom(),
                    pdf_fit_zoom(view.scroll().bounds().width(), std::get<OpenedPdf>(view.state()).page_sizes));
    // The first page and the one after it; the third is out of view.
    EXPECT_TRUE(view.pictures().contains(0));
    EXPECT_TRUE(view.pictures().contains(1));
    EXPECT_FALSE(view.pictures().contains(2));
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "pdf_view.png").string()));

    // Copied as a number, because the later steps measure against the first fit while the view's
    // own zoom moves on.
    const float fit = view.current_zoom();
    window.click("pdf-zoom-in");
    settle(window);
    // One click multiplies the zoom by 1.2, and the button then shows the rounded percentage in
    // place of "Fit width"; a fit of 0.8 would become 96%.
    EXPECT_NEAR(pdf().read(f.app).current_zoom(), fit * 1.2f, 1e-5);
    EXPECT_EQ(window.text("pdf-fit"), fmt::format("{}%", std::lround(fit * 120)));
    // Far more clicks than steps are expected, so the zoom has to stop exactly at its lower limit.
    for (int i = 0; i < 30; ++i) window.click("pdf-zoom-out");
    EXPECT_FLOAT_EQ(pdf().read(f.app).current_zoom(), pdf_min_zoom);
    window.click("pdf-fit");
    settle(window);
    EXPECT_EQ(window.text("pdf-fit"), "Fit width");

    // A pinch over the pages zooms by its measure, within the limits.
    const auto pinch = [&](float by) {
        window.window().dispatch_scroll_wheel({.position = window.bounds("pdf-pages").center(),
                                               .delta = {},
                                               .modifiers = {},
                                               .precise = true,
                                               .phase = {},
                                               .pinch = by});
        settle(window);
    };
    // A pinch of 0.5 multiplies the zoom by 1 + 0.5. It starts from the fit restored above, hence
    // 1.5 times fit; a pinch of 100 would multiply by 101 and is held at the maximum.
    pinch(0.5f);
    EXPECT_NEAR(pdf().read(f.app).current_zoom(), fit * 1.5f, 1e-5);
    EXPECT_EQ(window.text("pdf-fit"), fmt::format("{}%", std::lround(fit * 150)));
    pinch(100.0f);
    EXPECT_FLOAT_EQ(pdf().read(f.app).current_zoom(), pdf_max_zoom);
    window.click("pdf-fit");
    settle(window);

    // A reload empties the cache and keeps the zoom; the pages come back.
    window.click("pdf-zoom-in");
    const float zoom = pdf().read(f.app).current_zoom();
    f.update([](FileView& v, FileView::Cx& cx) { v.reload(cx); });
    settle(window);
    EXPECT_FLOAT_EQ(pdf().read(f.app).current_zoom(), zoom);
    EXPECT_TRUE(pdf().read(f.app).pictures().contains(0));
}

TEST_F(PdfDocumentView, the_wheel_and_the_page_keys_scroll_the_pages) {
    write_pdf(f.dir.path() / "long.pdf", 6);
    f.open(f.dir.path() / "long.pdf");
    gui::testing::TestWindow window(f.app, f.doc, {640, 480});
    settle(window);
    ASSERT_TRUE(window.exists("pdf-pages"));
    // The view's scroll offset grows downwards, so a wheel delta of -300 shows up here as +300.
    const auto top = [&] { return pdf().read(f.app).scroll().offset().y(); };
    window.scroll("pdf-pages", {0, -300});
    settle(window);
    EXPECT_NEAR(top(), 300, 1);
    EXPECT_FLOAT_EQ(pdf().read(f.app).current_zoom(),
                    pdf_fit_zoom(pdf().read(f.app).scroll().bounds().width(),
                                 std::get<OpenedPdf>(pdf().read(f.app).state()).page_sizes))
        << "a wheel without Ctrl does not zoom";

    window.click("pdf-page-0");
    // The page keys move by the height of the pane less 40, so a strip of the old view stays
    // visible. With a pane 440 high, page down would go from 300 to 700 and page up back to 300.
    const double pane = pdf().read(f.app).scroll().bounds().height();
    window.press("pagedown");
    settle(window);
    EXPECT_NEAR(top(), 300 + pane - 40, 1);
    window.press("pageup");
    settle(window);
    EXPECT_NEAR(top(), 300, 1);
    window.press("end");
    settle(window);
    EXPECT_NEAR(top(), pdf().read(f.app).scroll().max_offset().y(), 1);
    EXPECT_EQ(window.text("pdf-page-count").rfind("Page 6 of 6 · ", 0), 0u) << window.text("pdf-page-count");
    EXPECT_TRUE(pdf().read(f.app).pictures().contains(5));
    window.press("home");
    settle(window);
    EXPECT_EQ(top(), 0);
}

TEST_F(PdfDocumentView, the_cache_keeps_a_dozen_pictures_nearest_the_newest) {
    write_pdf(f.dir.path() / "long.pdf", 1);
    f.open(f.dir.path() / "long.pdf");
    gui::testing::TestWindow window(f.app, f.doc, {400, 300});
    settle(window);
    // Hands pictures straight to the view, so one page in the file is enough. From the thirteenth
    // on, each arrival pushes out the page furthest from it: page 12 drops page 0, and so on until
    // page 19 leaves 8 to 19.
    pdf().update(f.app, [](PdfView& v, PdfView::Cx& cx) {
        for (std::size_t page = 0; page < 20; ++page) v.apply_page(page, 10, QImage(10, 14, QImage::Format_RGB32), cx);
        // A page that draws to nothing leaves the cache as it was.
        v.apply_page(3, 10, std::nullopt, cx);
    });
    const auto& cached = pdf().read(f.app).pictures();
    ASSERT_EQ(cached.size(), pdf_cached_pictures);
    // The keys are ordered, so the first and last entries are the lowest and highest pages still
    // kept.
    EXPECT_EQ(cached.begin()->first, 8u);
    EXPECT_EQ(cached.rbegin()->first, 19u);
}

TEST_F(PdfDocumentView, a_broken_file_shows_its_sentence) {
    f.dir.write("broken.pdf", "%PDF-1.7 but nothing after it");
    f.open(f.dir.path() / "broken.pdf");
    gui::testing::TestWindow window(f.app, f.doc, {400, 200});
    settle(window);
    EXPECT_EQ(window.text("pdf-message"), "Not a readable PDF (Invalid); it may be encrypted.");
}

// A page drawn from a PDF on a drive whose helper stops answering reads the
// file on the drive's own thread: the shared workers go on meanwhile, and
// the page comes once the drive answers.
TEST(PdfOnADrive, a_page_drawn_while_the_drive_is_held_leaves_the_shared_workers_free) {
    testing::HeldDrive drive;
    if (drive.skipped) GTEST_SKIP() << *drive.skipped;
    // Written through the drive's own folder and read back through the mounted path, so that
    // opening and drawing go by way of the mount.
    write_pdf(drive.there.path() / "report.pdf", 2);
    const fs::path file = drive.mounted / "report.pdf";
    // With a single background thread, a page read that blocked it would leave no shared worker to
    // answer the check below.
    runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 1});
    theme::Themes::init(pooled);
    theme::apply_appearance(pooled, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
    auto view = pooled.new_entity<PdfView>([&](PdfView::Cx& cx) { return PdfView(cx, file); });
    // The document is opened before the helper is held, so only the drawing of a page runs into
    // the silent drive.
    ASSERT_TRUE(pooled.run_until([&] { return !std::holds_alternative<PdfView::Loading>(view.read(pooled).state()); }));
    ASSERT_TRUE(std::holds_alternative<OpenedPdf>(view.read(pooled).state()));

    drive.forget_pages(file);
    std::optional<qm_test::HeldHelper> helper(std::in_place, drive.mounted, testing::hold_at_most);
    ASSERT_TRUE(helper->held());
    gui::testing::TestWindow window(pooled, view, QSizeF{640, 480});
    // Drawing is what asks for the page, so this starts the read while the helper is held.
    window.draw();
    pooled.run_foreground_until_idle();
    EXPECT_TRUE(testing::shared_workers_answer(pooled));
    // Had the hold run out by itself, the workers' answer would not show that they stay free
    // during it.
    EXPECT_FALSE(helper->timed_out());
    // Ends the hold before the wait, as the page cannot arrive until the drive answers. The wait
    // draws on every try because the view asks for its pages when drawn.
    helper.reset();
    EXPECT_TRUE(pooled.run_until([&] {
        window.draw();
        return view.read(pooled).pictures().contains(0);
    }));
}

}  // namespace
}  // namespace documents
