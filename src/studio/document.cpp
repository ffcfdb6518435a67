/*
 * Keeps the list of open pictures and videos, finds the one a request means, and applies change
 * sets to a document. The list is an application global of weak entries, so it keeps no document
 * alive, and an entry must be upgraded before its document is read. Picking narrows the
 * workspace's live documents by path and takes the one used last. The two edit functions run in
 * the same order: an optional reset, the edit stage on a copy whose result goes into the history,
 * then the export settings. The remainder stores video export choices and looks up the tools and
 * encoder some formats need.
 */
#include "studio/document.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "av/load.h"
#include "env/program_lookup.h"
#include "platform/process.h"
#include "studio/edit/image_changes.h"
#include "studio/edit/merge_patch.h"

namespace studio {

namespace {

// Lets the visitors below, which see an entry only as `auto`, name the entity type they get. The
// result tests false once the document is gone, so callers check it before reading.
template <typename Doc>
runtime::Entity<Doc> upgraded(const runtime::WeakEntity<Doc>& weak) {
    return weak.upgrade();
}

// Entries are erased in place and the others keep their order, which the tie rule in pick_document
// relies on.
void prune(StudioDocs& docs) {
    std::erase_if(docs.entries, [](const auto& entry) {
        return std::visit([](const auto& weak) { return weak.is_released(); }, entry);
    });
}

// A path's components, either slash separating them; a leading slash is a
// component of its own, so that an absolute path matches only from the root.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) out.push_back("/");
    while (!path.empty()) {
        const std::size_t cut = path.find_first_of("/\\");
        std::string_view part = path.substr(0, cut);
        // Empty parts are dropped, so doubled and trailing slashes do not matter: "clips//a.mp4/"
        // gives "clips" and "a.mp4".
        if (!part.empty()) out.push_back(part);
        if (cut == std::string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return out;
}

// Matches `file` against the end of the document's path, whole components at a time. For
// /work/clips/a.mp4, "a.mp4" and "clips/a.mp4" match, while "ips/a.mp4" does not, and
// "/clips/a.mp4" fails because its root component meets "work". An empty `file` has no components
// and so matches every document.
bool path_matches(const std::filesystem::path& document, std::string_view file) {
    // The components are views into this string, so it has to outlive them.
    const std::string text = document.string();
    const auto whole = components(text);
    const auto wanted = components(file);
    // The size test must come first: std::equal is given no end for the second range and would run
    // past a shorter path.
    if (wanted.size() <= whole.size() && std::equal(wanted.rbegin(), wanted.rend(), whole.rbegin())) return true;
    return document.filename().string() == file;
}

// Tells an absent key from one that is present with a null value: only the first gives a null
// pointer. The pointer leads into `changes` and is good only while that object stays unmodified.
const Json* member(const Json& changes, std::string_view key) {
    if (!changes.is_object()) return nullptr;
    auto it = changes.find(key);
    return it == changes.end() ? nullptr : &*it;
}

// Accepts the JSON literal true alone; 1 or "true" count as not set.
bool is_true(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += (out.empty() ? "" : "; ") + text;
    return out;
}

// Lays the patch over the complete current settings, so keys the patch leaves out keep their
// values. The result is read back but not brought into range; callers normalize it before
// comparing or storing.
template <typename Settings>
Read<Settings> patched_settings(const Settings& current, const Json& patch) {
    Json merged = current.to_json();
    merge_patch(merged, patch);
    auto read = Settings::from_json(merged);
    if (!read) return base::fail("export: " + read.error().message());
    return *read;
}

// An agent's `reset`: the untouched edit as a step that starts anew, when
// the edit is not untouched already.
template <typename Doc>
void reset_edit(Doc& doc, runtime::Instant now) {
    // An untouched edit gets no step, so repeated resets do not fill the history with steps that
    // undo nothing.
    if (doc.edit().is_empty()) return;
    doc.history.break_merge();
    doc.history.record("reset", {});
    doc.edit_changed(now);
}

// The edit stage of a change set: once, when any of `keys` is present, the
// applier runs on a copy, whose result is recorded as a step of its own even
// when it changes nothing.
template <typename Doc, typename Apply>
Read<void> agent_stage(Doc& doc, const Json& changes, std::initializer_list<std::string_view> keys, Apply&& apply,
                       std::vector<std::string>& texts, runtime::Instant now) {
    // Presence is what counts here, so a key with a null value still starts the stage.
    if (std::none_of(keys.begin(), keys.end(), [&](std::string_view key) { return member(changes, key); })) return {};
    auto copy = doc.edit();
    // A refusal returns from here with only the copy touched; the history and the document's edit
    // are as they were.
    auto labels = QM_TRY(apply(copy));
    texts.insert(texts.end(), labels.begin(), labels.end());
    // Merging is broken on both sides of the record, so the agent's step joins neither the user's
    // change before it nor the one after it, and one undo takes back exactly this change set's
    // edit stage.
    doc.history.break_merge();
    doc.history.record("agent", std::move(copy));
    doc.history.break_merge();
    doc.edit_changed(now);
    return {};
}

}  // namespace

void register_document(runtime::App& app, DocumentHandle document) {
    if (!app.has_global<StudioDocs>()) app.set_global(StudioDocs{});
    app.update_global<StudioDocs>([&](StudioDocs& docs) {
        // Released entries are dropped at each registration too, so the list does not grow with
        // closed documents when nobody asks for it.
        prune(docs);
        std::visit([&](const auto& entity) { docs.entries.emplace_back(entity.downgrade()); }, document);
    });
}

DocumentSummary document_summary(const DocumentHandle& document, const runtime::App& app) {
    return std::visit(
        [&](const auto& entity) {
            const auto& doc = entity.read(app);
            DocumentSummary summary;
            summary.project_id = doc.workspace_id;
            summary.path = doc.path;
            summary.changed_at = doc.touched;
            summary.edited = !doc.edit().is_empty();
            // Decided by the static type the visitor was instantiated with; the decay strips the
            // const reference from `doc` so that the comparison can hold.
            summary.picture = std::is_same_v<std::decay_t<decltype(doc)>, ImageDocument>;
            summary.open_error = doc.open_error;
            return summary;
        },
        document);
}

std::optional<std::string> failed_opening(const ImageDocument& doc) {
    // A decoded picture counts as open whatever `open_error` holds. With neither set it is still
    // opening, which callers report separately.
    if (doc.decoded || !doc.open_error) return std::nullopt;
    return "the picture could not be opened: " + *doc.open_error;
}

std::optional<std::string> failed_opening(const VideoDocument& doc) {
    if (doc.facts || !doc.open_error) return std::nullopt;
    return "the video could not be opened: " + *doc.open_error;
}

std::vector<std::filesystem::path> open_document_sources(const runtime::App& app) {
    std::vector<std::filesystem::path> sources;
    const auto* docs = app.try_global<StudioDocs>();
    if (!docs) return sources;
    for (const auto& entry : docs->entries)
        std::visit(
            [&](const auto& weak) {
                // The application is const here, so released entries cannot be pruned and are
                // passed over instead.
                if (auto entity = upgraded(weak)) sources.push_back(entity.read(app).path);
            },
            entry);
    return sources;
}

// The handles returned are strong: the documents stay alive for as long as the caller keeps the
// vector.
std::vector<DocumentHandle> workspace_documents(runtime::App& app, std::int64_t workspace_id) {
    std::vector<DocumentHandle> out;
    if (!app.has_global<StudioDocs>()) return out;
    app.update_global<StudioDocs>([](StudioDocs& docs) { prune(docs); });
    for (const auto& entry : app.global<StudioDocs>().entries) {
        std::optional<DocumentHandle> live;
        std::visit(
            [&](const auto& weak) {
                if (auto entity = upgraded(weak)) live = DocumentHandle(entity);
            },
            entry);
        // A document opened without a workspace has an empty project_id, which equals no number,
        // so lone files are never listed.
        if (live && document_summary(*live, app).project_id == workspace_id) out.push_back(std::move(*live));
    }
    return out;
}

Read<DocumentHandle> pick_document(runtime::App& app, const Json& params) {
    if (!params.is_object()) return base::fail("missing project_id");
    const std::optional<std::string> file = base::json_string(params, "file");
    const std::optional<std::int64_t> project = base::json_i64(params, "project_id");
    if (!project) return base::fail("missing project_id");
    std::optional<DocumentHandle> picked;
    runtime::Instant latest{};
    for (DocumentHandle& document : workspace_documents(app, *project)) {
        const DocumentSummary summary = document_summary(document, app);
        if (file && !path_matches(summary.path, *file)) continue;
        // With equal times the later entry wins, as the list runs in order of opening: if A and
        // then B were both touched at the same instant, B is picked.
        if (!picked || summary.changed_at >= latest) {
            latest = summary.changed_at;
            picked = std::move(document);
        }
    }
    if (!picked) {
        if (file) return base::fail(fmt::format("{} is not open in Studio", *file));
        return base::fail(
            "nothing is open in Studio for this workspace; ask the user to open a picture or video (Edit on it)");
    }
    // The pick itself counts as use, so a following call without `file` lands on the same document
    // unless another one is touched in between.
    std::visit([&](const auto& entity) { entity.update(app, [&](auto& doc) { doc.touched = app.now(); }); }, *picked);
    return *picked;
}

Read<std::string> edit_image(ImageDocument& doc, const Json& changes, runtime::Instant now) {
    if (auto failed = failed_opening(doc)) return base::fail(std::move(*failed));
    if (!doc.decoded) return base::fail("the picture is still opening; try again");
    std::vector<std::string> texts;
    // The reset runs before the edit stage, which copies the edit afterwards. Given together with
    // `add`, the marks therefore land on an untouched picture, and the history gains two steps if
    // there was something to reset.
    if (is_true(member(changes, "reset"))) {
        reset_edit(doc, now);
        // Reported even when the edit was untouched already, so a lone reset is not answered with
        // "nothing to change".
        texts.emplace_back("reset to the original");
    }
    QM_TRY(agent_stage(
        doc, changes, {"set", "transform", "add", "update", "remove"},
        [&](ImageEdit& copy) { return apply_image_changes(copy, changes, doc.width, doc.height); }, texts, now));
    if (const Json* patch = member(changes, "export"); patch && !patch->is_null()) {
        ExportSettings settings = QM_TRY(patched_settings(doc.export_settings, *patch));
        // Normalizing comes before the comparison, so a value that is brought back to the stored
        // one does not raise the revision.
        settings.normalize();
        if (settings != doc.export_settings) {
            doc.export_settings = settings;
            ++doc.revision;
        }
        texts.emplace_back("changed how it saves");
    }
    if (texts.empty())
        return base::fail("nothing to change: give set, transform, add, update, remove, export or reset");
    return joined(texts);
}

Read<std::string> edit_video(VideoDocument& doc, const Json& changes, runtime::Instant now, bool ffmpeg) {
    if (auto failed = failed_opening(doc)) return base::fail(std::move(*failed));
    if (!doc.facts) return base::fail("the video is still opening; try again");
    const VideoFacts facts = *doc.facts;
    std::vector<std::string> texts;
    if (is_true(member(changes, "reset"))) {
        reset_edit(doc, now);
        texts.emplace_back("back to the source");
    }
    QM_TRY(agent_stage(
        doc, changes, {"set", "cut", "trim", "speed", "split", "reset_timeline", "add", "update", "remove"},
        [&](VideoEdit& copy) { return apply_video_changes(copy, changes, facts.seconds, facts.width, facts.height); },
        texts, now));
    if (const Json* patch = member(changes, "export"); patch && !patch->is_null()) {
        VideoExport settings = QM_TRY(patched_settings(doc.export_settings, *patch));
        // MP4 and GIF need nothing extra, HEVC needs the in-process encoder or ffmpeg, and other
        // formats need ffmpeg. The encoder is looked up only when the format is HEVC. The merged
        // settings are tested, so a patch that names no format is still held to the stored one.
        const bool writable = settings.format == VideoFormat::Mp4 || settings.format == VideoFormat::Gif ||
                              (settings.format == VideoFormat::Hevc && hevc_encoder_available()) || ffmpeg;
        // The message indexes the name table by the enum's value, so the table must keep the order
        // of VideoFormat.
        if (!writable)
            return base::fail(
                fmt::format("{} cannot be written on this system (ffmpeg, which could, is not installed); "
                            "use mp4",
                            video_format_names[static_cast<std::size_t>(settings.format)]));
        settings.normalize();
        if (settings != doc.export_settings) doc.export_settings = settings;
        texts.emplace_back("changed how it saves");
    }
    if (texts.empty())
        return base::fail("nothing to change: give cut, trim, speed, split, set, add, update, remove, export or reset");
    return joined(texts);
}

void set_video_export_format(VideoDocument& doc, VideoFormat format, runtime::Context<VideoDocument>& cx) {
    VideoExport next = doc.export_settings;
    next.format = format;
    set_video_export(doc, next, cx);
}

void set_video_export(VideoDocument& doc, VideoExport next, runtime::Context<VideoDocument>& cx) {
    // Brought into range before the comparison, so that a choice which ends up equal to the stored
    // settings does not wake the views.
    next.normalize();
    if (next == doc.export_settings) return;
    doc.export_settings = next;
    cx.notify();
}

std::optional<std::filesystem::path> find_tool(std::optional<std::filesystem::path> found_on_path,
                                               std::string_view name, std::span<const std::filesystem::path> folders) {
    // A PATH result is taken as it is; only the candidates below are tested for being executable.
    // Among the folders the earliest match wins.
    if (found_on_path) return found_on_path;
    for (const auto& folder : folders) {
        const std::filesystem::path candidate = folder / std::string(name);
        if (platform::is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_tool(std::optional<std::filesystem::path> found_on_path,
                                               std::string_view name) {
    static const std::filesystem::path folders[] = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
    return find_tool(std::move(found_on_path), name, folders);
}

std::optional<FfmpegTools> find_ffmpeg_tools() {
    // Looked up once: a tool installed while the program runs is found at
    // its next start.
    static const std::optional<FfmpegTools> found = []() -> std::optional<FfmpegTools> {
        auto ffmpeg = find_tool(env::find_program("ffmpeg"), "ffmpeg");
        if (!ffmpeg) return std::nullopt;
        // Searched for on its own, so the two tools may come from different folders.
        auto ffprobe = find_tool(env::find_program("ffprobe"), "ffprobe");
        if (!ffprobe) return std::nullopt;
        return FfmpegTools{*ffmpeg, *ffprobe};
    }();
    return found;
}

bool hevc_encoder_available() {
    // The load has to succeed before the codec lookup is called, and the && keeps that order. A
    // negative answer is kept for the whole process as well.
    static const bool found = av::load() && avcodec_find_encoder_by_name("libx265") != nullptr;
    return found;
}

}  // namespace studio
