#pragma once

// The picture document's background work that follows its changes: the
// canvas render (one at a time, the latest edit after it) and the export
// size estimate while the export dialog is open.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "media/frame.h"
#include "runtime/app.h"
#include "studio/document.h"
#include "studio_picture/picture.h"

namespace studio {

struct RenderedView {
    ImageEdit edit;
    media::SurfaceFrame image;
    SharedPicture pixels;
    // Made without crop, resize and frame, for the crop tool.
    bool cropping = false;
};

struct EstimateNotAsked {};
struct EstimateWorking {};
struct EstimateDone {
    std::uint64_t bytes = 0;
    std::optional<std::string> note;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct EstimateFailed {
    std::string text;
};
struct SizeEstimate {
    std::uint64_t revision = 0;
    std::variant<EstimateNotAsked, EstimateWorking, EstimateDone, EstimateFailed> state;
};

struct PictureWork {
    std::optional<RenderedView> view;
    // Images no longer shown that a window may still paint once more.
    std::vector<media::SurfaceFrame> retired_images;
    runtime::Task<void> render_task;
    bool rendering = false;
    bool render_again = false;
    bool cropping = false;

    bool estimate_on = false;
    SizeEstimate estimate;
    runtime::Task<void> estimate_task;
    std::optional<std::pair<ImageEdit, SharedPicture>> estimate_render;
    // How many renders and estimates have started, for tests and benchmarks.
    std::uint64_t full_renders = 0;

    std::uint64_t seen_revision = std::numeric_limits<std::uint64_t>::max();
    runtime::Subscription watching;
};

// Makes the document's work and reacts to every raised revision from now on.
void watch_picture(const runtime::Entity<ImageDocument>& entity, runtime::App& app);

void render_view(const runtime::Entity<ImageDocument>& entity, runtime::App& app);
void estimate_size(const runtime::Entity<ImageDocument>& entity, runtime::App& app);
void set_estimate_on(const runtime::Entity<ImageDocument>& entity, bool on, runtime::App& app);
void set_cropping(const runtime::Entity<ImageDocument>& entity, bool on, runtime::App& app);
std::vector<media::SurfaceFrame> take_retired_images(ImageDocument& document);

// The editor's number fields: trimmed, one optional "+", decimal digits that
// fit in 32 bits; anything else is unreadable.
std::optional<std::uint32_t> read_field_number(std::string_view text);
// New export settings, brought into range; a change raises the revision
// (which restarts the estimate) but is never an undo step.
void set_export_settings(const runtime::Entity<ImageDocument>& entity, ExportSettings settings, runtime::App& app);

}  // namespace studio
