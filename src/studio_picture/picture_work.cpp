/*
 * Keeps a picture document's canvas render and export size estimate in step with its edits. An
 * observer on the document compares revisions and, when one is new, starts a render and, if
 * estimates are on, an estimate. Both copy what they need from the document, do the heavy work on
 * background tasks and store results through a weak handle. They share the document's
 * `PictureWork`, which `watch_picture` creates, so it has to run before the render, estimate and
 * cropping functions, which use it unchecked.
 */
#include "studio_picture/picture_work.h"

#include <cctype>

#include "studio_picture/fit.h"
#include "studio_picture/picture_document.h"
#include "studio_picture/render.h"

namespace studio {

namespace {

// Set when the estimate's task ends in any way, so that an encoder still
// running for a dropped estimate stops at its next check.
struct StopOnEnd {
    // Shared rather than owned by the task: the encoder holds its own copy, so the flag stays
    // valid if the task ends first.
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    ~StopOnEnd() { flag->store(true); }
};

// While cropping, the canvas shows the whole turned picture: the crop box
// is drawn over it.
ImageEdit edit_to_show(const ImageEdit& edit, bool cropping) {
    // Outside the crop tool the edit is shown whole. While cropping, only orientation, adjustments
    // and marks are copied, and every other field keeps its default.
    if (!cropping) return edit;
    ImageEdit shown;
    shown.orientation = edit.orientation;
    shown.adjust = edit.adjust;
    shown.marks = edit.marks;
    return shown;
}

// Runs one render at a time. Callers check `rendering` first and set `render_again` instead of
// calling this, so three changes during one render lead to a single further render, which reads
// the edit as it is by then.
void start_render(ImageDocument& doc, const runtime::WeakEntity<ImageDocument>& weak, runtime::App& app) {
    PictureWork& work = *doc.work;
    // Leaves before `rendering` is set; with no task to clear it, the flag would hold back every
    // later render.
    if (!doc.source) return;
    const bool cropping = work.cropping;
    ImageEdit edit = edit_to_show(doc.edit(), cropping);
    work.rendering = true;
    work.render_again = false;
    auto job = app.background().spawn([source = doc.source, edit] {
        auto pixels = std::make_shared<const Picture>(
            render_edit(*source->display, source->full->width, source->full->height, edit, RenderQuality::Preview));
        return std::pair(pixels, media::rgba_image(pixels->width, pixels->height, pixels->pixels));
    });
    work.render_task = app.spawn([job = std::move(job), weak, edit = std::move(edit),
                                  cropping](runtime::App& app) mutable -> runtime::Task<void> {
        auto [pixels, image] = co_await std::move(job);
        (void)weak.update(app, [&](ImageDocument& doc, runtime::Context<ImageDocument>& cx) {
            PictureWork& work = *doc.work;
            // The replaced image is retired, not dropped, and only the newest retired one is kept.
            // After renders A, B and C with nothing taken between, C is shown and the list holds
            // just B.
            if (work.view) work.retired_images.push_back(std::move(work.view->image));
            if (work.retired_images.size() > 1)
                work.retired_images.erase(work.retired_images.begin(), work.retired_images.end() - 1);
            work.view = RenderedView{std::move(edit), std::move(image), std::move(pixels), cropping};
            // Cleared before the restart below, which sets it again for the new render; the other
            // order would mark a running render as finished.
            work.rendering = false;
            if (work.render_again) start_render(doc, weak, app);
            cx.notify();
        });
    });
}

void start_estimate(ImageDocument& doc, const runtime::WeakEntity<ImageDocument>& weak, runtime::App& app) {
    PictureWork& work = *doc.work;
    if (!work.estimate_on || !doc.source) return;
    const ImageEdit edit = doc.edit();
    const ExportSettings settings = doc.export_settings;
    const std::uint64_t revision = doc.revision;
    SharedPicture kept;
    // A change of export settings alone leaves the edit equal, so the kept full-size render is
    // encoded again without rendering.
    if (work.estimate_render && work.estimate_render->first == edit) kept = work.estimate_render->second;
    // Replaces the old figure at once, tagged with the revision this estimate was started for.
    work.estimate = {revision, EstimateWorking{}};
    work.estimate_task = app.spawn([source = doc.source, edit, settings, revision, kept = std::move(kept),
                                    weak](runtime::App& app) mutable -> runtime::Task<void> {
        StopOnEnd stop;
        if (!kept) {
            auto rendering = app.background().spawn([source, edit] {
                return std::make_shared<const Picture>(
                    render_edit(*source->full, source->full->width, source->full->height, edit, RenderQuality::Final));
            });
            kept = co_await std::move(rendering);
            (void)weak.update(app, [&](ImageDocument& doc) {
                ++doc.work->full_renders;
                // Kept only while estimates are on, because turning them off releases this
                // full-size picture.
                if (doc.work->estimate_on) doc.work->estimate_render = std::pair(edit, kept);
            });
        }
        auto encoding = app.background().spawn([kept, settings, flag = stop.flag] {
            return encode_for_export(*kept, settings, [flag] { return flag->load(); });
        });
        auto encoded = co_await std::move(encoding);
        (void)weak.update(app, [&](ImageDocument& doc, runtime::Context<ImageDocument>& cx) {
            if (encoded)
                doc.work->estimate = {revision, EstimateDone{encoded->bytes.size(), std::move(encoded->note),
                                                             encoded->width, encoded->height}};
            else
                doc.work->estimate = {revision, EstimateFailed{encoded.error().with_causes()}};
            cx.notify();
        });
    });
}

}  // namespace

void watch_picture(const runtime::Entity<ImageDocument>& entity, runtime::App& app) {
    auto subscription = app.observe(entity, [weak = entity.downgrade()](runtime::App& app) {
        const auto entity = weak.upgrade();
        if (!entity) return;
        const ImageDocument& doc = entity.read(app);
        // Finished renders and estimates also notify the document. They leave the revision alone,
        // so they stop here instead of starting the work again without end.
        if (!doc.work || doc.work->seen_revision == doc.revision) return;
        (void)weak.update(app, [&](ImageDocument& doc) {
            doc.work->seen_revision = doc.revision;
            if (doc.work->rendering)
                doc.work->render_again = true;
            else
                start_render(doc, weak, app);
            start_estimate(doc, weak, app);
        });
    });
    entity.update(app, [&](ImageDocument& doc) {
        // The subscription lives inside the document's own work, so its callback holds only a weak
        // handle and doesn't keep the document alive.
        doc.work = std::make_shared<PictureWork>();
        doc.work->watching = std::move(subscription);
    });
}

void render_view(const runtime::Entity<ImageDocument>& entity, runtime::App& app) {
    entity.update(app, [&](ImageDocument& doc) {
        if (doc.work->rendering)
            doc.work->render_again = true;
        else
            start_render(doc, entity.downgrade(), app);
    });
}

void estimate_size(const runtime::Entity<ImageDocument>& entity, runtime::App& app) {
    entity.update(app, [&](ImageDocument& doc) { start_estimate(doc, entity.downgrade(), app); });
}

void set_estimate_on(const runtime::Entity<ImageDocument>& entity, bool on, runtime::App& app) {
    entity.update(app, [&](ImageDocument& doc, runtime::Context<ImageDocument>& cx) {
        PictureWork& work = *doc.work;
        if (work.estimate_on == on) return;
        // Set before the start below, which returns early while estimates are off.
        work.estimate_on = on;
        if (on) {
            start_estimate(doc, entity.downgrade(), app);
        } else {
            work.estimate_task = {};
            work.estimate_render.reset();
        }
        cx.notify();
    });
}

void set_cropping(const runtime::Entity<ImageDocument>& entity, bool on, runtime::App& app) {
    entity.update(app, [&](ImageDocument& doc, runtime::Context<ImageDocument>& cx) {
        if (doc.work->cropping == on) return;
        doc.work->cropping = on;
        // Cropping isn't part of the edit and raises no revision, so the observer won't react and
        // the render is requested here.
        if (doc.work->rendering)
            doc.work->render_again = true;
        else
            start_render(doc, entity.downgrade(), app);
        cx.notify();
    });
}

// For example, " +42 " gives 42, while "+", "-5", "4 2" and "4294967296" give nothing.
std::optional<std::uint32_t> read_field_number(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.empty() || text == "+" || text == "-") return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        // Checked after each digit, so the 64-bit value can't wrap however long the text is.
        if (value > 0xffffffffull) return std::nullopt;
    }
    return std::uint32_t(value);
}

void set_export_settings(const runtime::Entity<ImageDocument>& entity, ExportSettings settings, runtime::App& app) {
    // Brought into range before the comparison, so input that ends up equal to the current
    // settings raises no revision.
    settings.normalize();
    entity.update(app, [&](ImageDocument& doc, runtime::Context<ImageDocument>& cx) {
        if (doc.export_settings == settings) return;
        doc.export_settings = settings;
        ++doc.revision;
        cx.notify();
    });
}

std::vector<media::SurfaceFrame> take_retired_images(ImageDocument& doc) {
    if (!doc.work) return {};
    // Hands the images to the caller and leaves an empty list, so each is returned once.
    return std::exchange(doc.work->retired_images, {});
}

}  // namespace studio
