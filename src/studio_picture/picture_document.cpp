/*
 * Runs a picture document from opening through rendering to saving, and makes icon sets from a
 * picture. Opening creates the entity at once and starts reading in the background; when the
 * pixels arrive they are installed as a shared, constant source together with the closures that
 * render and save. Saves take a copy of the source and edit, render and encode on the background
 * workers, then write on the thread that suits the target folder. Results come back to the
 * document through weak handles, so a document closed meanwhile is left alone. Writing over the
 * original also clears the edit history and reads the file again, unless the edit changed during
 * the save.
 */
#include "studio_picture/picture_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/errno_text.h"
#include "base/log.h"
#include "platform/beneath.h"
#include "platform/document_folder.h"
#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/path_looks.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "studio_picture/encode.h"
#include "studio_picture/open.h"
#include "studio_picture/picture_work.h"
#include "studio_picture/render.h"

namespace fs = std::filesystem;

namespace studio {

namespace {

// Wraps a value already known in a task, so that an early failure has the same type as a job that
// really runs.
template <typename T>
runtime::Task<Read<T>> finished(Read<T> value, runtime::App& app) {
    return app.spawn([value = std::move(value)]() mutable -> runtime::Task<Read<T>> { co_return std::move(value); });
}

// Answers the encoder's question whether to stop: an export started here runs to its end.
bool never_stop() { return false; }

// The text after the name's last dot, unless that dot starts the name.
std::optional<std::string> extension_of(const fs::path& path) {
    // "a.tar.gz" gives "gz", ".png" gives nothing, and "shot." gives an empty extension rather
    // than none.
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// The document stores a closure that calls this, so it takes a weak handle; a strong one would
// make the document keep itself alive.
Job<SavedFile> save_as_file(const runtime::WeakEntity<ImageDocument>& weak, fs::path target, ExportSettings settings,
                            runtime::App& app) {
    const auto entity = weak.upgrade();
    if (!entity) return finished<SavedFile>(base::fail("the picture is closed"), app);
    // The agents' export: the path was checked and resolved before.
    platform::Unconfined own{target};
    // `own` had to be built before this call, which moves `target` away. Overwriting is allowed
    // and a link at the path is not followed.
    auto saving = save_to(entity, std::move(target), settings, true, app, PathLinks::Refused, std::move(own));
    return app.spawn([saving = std::move(saving)]() mutable -> Job<SavedFile> {
        auto saved = co_await std::move(saving);
        if (!saved) co_return base::fail(std::move(saved).error());
        co_return SavedFile{saved->width, saved->height, saved->bytes.size(), saved->note, 0};
    });
}

// save_over can fail twice, at once when the picture may not be written over and later when the
// write itself fails; both are brought into one job here.
Job<ReplacedOriginal> replace_file_of(const runtime::WeakEntity<ImageDocument>& weak, runtime::App& app) {
    const auto entity = weak.upgrade();
    if (!entity) return finished<ReplacedOriginal>(base::fail("the picture is closed"), app);
    auto started = save_over(entity, app);
    if (!started) return finished<ReplacedOriginal>(base::fail(std::move(started).error()), app);
    return app.spawn([saving = std::move(*started)]() mutable -> Job<ReplacedOriginal> {
        auto saved = co_await std::move(saving);
        if (!saved) co_return base::fail(std::move(saved).error());
        co_return ReplacedOriginal{saved->saved.bytes.size(), saved->changed};
    });
}

// What an agent sees: the preview render, brought within `max_side`, as PNG.
Read<RenderedPicture> render_for_agent(const PictureSource& source, const ImageEdit& edit, std::uint32_t max_side) {
    // Starts from the display copy for speed but passes the full size too, as the edit belongs to
    // the full picture.
    Picture result =
        render_edit(*source.display, source.full->width, source.full->height, edit, RenderQuality::Preview);
    const auto [full_width, full_height] = result_size(source.full->width, source.full->height, edit);
    const std::uint32_t longer = std::max(result.width, result.height);
    // A `max_side` of 0 sets no limit, and a smaller render is not enlarged. With 2048 × 1365 and
    // a limit of 1000 the factor is 0.48828 and the result 1000 × 667; a very thin side stays at 1
    // or more.
    if (max_side > 0 && longer > max_side) {
        const double f = double(max_side) / longer;
        result = resize_picture(result, std::max(1u, std::uint32_t(std::lround(result.width * f))),
                                std::max(1u, std::uint32_t(std::lround(result.height * f))), Filter::Triangle);
    }
    auto png = encode_rgba_png(result, PngCompression::Fast);
    if (!png) return base::fail(std::move(png).error());
    (void)full_height;
    // The second value is the scale from the full result to what is shown: 1000 pixels of a 6000
    // wide result give about 0.167. The floor of 1 guards the division.
    return RenderedPicture{std::move(*png), double(result.width) / std::max(full_width, 1u)};
}

// The workspace folder `path` lies in, as written or where it really is.
std::optional<fs::path> folder_holding(const fs::path& path, std::span<const fs::path> folders) {
    // The first folder in the given order wins, also when a later one lies deeper. The comparison
    // of the written paths comes first, so the real locations are looked up only when it fails.
    for (const fs::path& folder : folders)
        if (platform::lexically_holds(folder, path) || platform::really_holds(folder, path)) return folder;
    return std::nullopt;
}

// The file a link at `path` names, reached from `root` and only while the
// link stays inside it; `path` itself when no link is there.
Read<fs::path> followed_beneath(const platform::Root& root, const fs::path& path) {
    // Looks at the entry itself rather than through it. When nothing is there yet the path also
    // comes back unchanged, which lets a new file be written.
    const base::Result<struct stat> found = platform::path_facts(path, platform::Links::Refused);
    if (!found || !S_ISLNK(found->st_mode)) return path;
    auto opened = platform::open_beneath(root, path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!opened) return base::fail(std::move(opened).error());
    // The path is asked of the open descriptor, so it names the file that was reached beneath the
    // root, not whatever the link might point to a moment later.
    auto real = platform::path_of_open(opened->get());
    if (!real)
        return base::fail(std::move(real).error().context(fmt::format("could not follow the link {}", path.string())));
    return std::move(*real);
}

Read<void> write_beneath(const fs::path& root_path, const fs::path& path, std::string_view bytes, const FileFacts& keep,
                         PathLinks links) {
    // The folder the open picture holds (its workspace's, as the workspace
    // model holds it, or its own), never opened again by its path here.
    const platform::Root root = QM_TRY(platform::document_root(root_path));
    fs::path target = path;
    if (links == PathLinks::Followed) target = QM_TRY(followed_beneath(root, path));
    // `keep` serves when no regular file is at the target; an existing one replaces both values
    // below.
    FileFacts facts = keep;
    struct stat existing {};
    // O_PATH needs no permission to read the file, and with O_NOFOLLOW a link shows up as a link,
    // fails S_ISREG and does not lend its mode or owner.
    if (auto entry = platform::open_beneath(root, target, O_PATH | O_NOFOLLOW);
        entry && ::fstat(entry->get(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky: 0100600 becomes 0600.
        facts.mode = existing.st_mode & 07777;
        facts.owner = std::pair(existing.st_uid, existing.st_gid);
    }
    auto written = platform::write_file_atomically(root, target, bytes,
                                                   {.mode = facts.mode, .exact_mode = true, .owner = facts.owner});
    if (!written)
        return base::fail(base::Error(fmt::format("could not write in {}", target.parent_path().string()))
                              .with_cause(std::move(written).error()));
    return {};
}

// Puts a decoded picture into the document, for the first read and for a read after a save alike.
// The closures are replaced together with the source, so `render` does not go on drawing the
// previous picture.
void install(ImageDocument& doc, std::shared_ptr<const PictureSource> source,
             const runtime::WeakEntity<ImageDocument>& weak) {
    doc.width = source->full->width;
    doc.height = source->full->height;
    doc.source = source;
    doc.decoded = true;
    doc.open_error.reset();
    // Holds the source itself, not the document: a render under way keeps its pixels even if the
    // document closes or gets a new source.
    doc.render = [source](ImageEdit edit, std::uint32_t max_side, runtime::App& app) -> Job<RenderedPicture> {
        return app.background().spawn(
            [source, edit = std::move(edit), max_side] { return render_for_agent(*source, edit, max_side); });
    };
    // This closure and the next hold the document weakly, as it owns them; a strong handle would
    // form a cycle.
    doc.save_as = [weak](fs::path target, ExportSettings settings, runtime::App& app) {
        return save_as_file(weak, std::move(target), settings, app);
    };
    doc.replace_original = [weak](runtime::App& app) { return replace_file_of(weak, app); };
}

// The folder a write over the picture stays inside, held while the picture
// is open: opened where its looks belong (a drive's own thread for a folder
// on a drive), never on the UI thread.
void hold_picture_folder(const runtime::Entity<ImageDocument>& entity, runtime::App& app) {
    const fs::path root = entity.read(app).root;
    auto holding = remote::look_handing_over(app, {root}, [root] { return platform::DocumentFolder::hold(root); });
    // Detached, as nobody waits for it. The weak handle lets the document close meanwhile, and the
    // held folder is then dropped with the result.
    app.spawn(
           [holding = std::move(holding), weak = entity.downgrade()](runtime::App& app) mutable -> runtime::Task<void> {
               auto held = co_await std::move(holding);
               if (!held) {
                   // Failing to hold the folder is logged and does not stop the picture from being
                   // read.
                   QM_WARN("a picture's folder could not be held: {}", held.error().with_causes());
                   co_return;
               }
               (void)weak.update(
                   app, [&](ImageDocument& doc, runtime::Context<ImageDocument>&) { doc.folder = std::move(*held); });
           })
        .detach();
}

}  // namespace

std::optional<Format> format_from_extension(std::string_view extension) {
    return picture_format_for_extension(extension);
}

// Goes by the name alone, so the file need not exist and the disk is not touched.
bool is_picture_path(const fs::path& path) {
    const auto extension = extension_of(path);
    return extension && format_from_extension(*extension).has_value();
}

// Returns before the picture is decoded: until the read finishes the document has no source, and
// rendering or saving answers that the picture is not open yet.
runtime::Entity<ImageDocument> open_image_document(runtime::App& app, fs::path path,
                                                   std::optional<std::int64_t> workspace_id,
                                                   std::span<const fs::path> workspace_folders) {
    auto entity = app.new_entity<ImageDocument>([&] {
        ImageDocument doc(std::move(path), workspace_id, app);
        // The root is settled while the document is being made, because holding the folder and
        // reading the picture both take it from there. Outside the workspace folders the root
        // keeps the value the document was built with.
        if (auto folder = folder_holding(doc.path, workspace_folders)) doc.root = std::move(*folder);
        return doc;
    });
    register_document(app, entity);
    hold_picture_folder(entity, app);
    watch_picture(entity, app);
    read_picture(entity, app);
    return entity;
}

void read_picture(const runtime::Entity<ImageDocument>& entity, runtime::App& app) {
    // Path and root are copied out, since the reading runs on another thread where the entity must
    // not be touched.
    const fs::path path = entity.read(app).path;
    const fs::path root = entity.read(app).root;
    // Read where a look at the picture belongs (its drive's own thread for
    // a picture on a drive, by where the kernel lands it), from the folder
    // the document holds, never by its path; a drive that does not answer
    // by its deadline is told in its sentence rather than left "opening".
    auto reading = remote::look_handing_over(app, {path}, [root, path]() -> Read<LoadedPicture> {
        const platform::DocumentFolder held = QM_TRY(platform::DocumentFolder::hold(root));
        return load_picture_beneath(held.root(), path);
    });
    app.spawn(
           [reading = std::move(reading), weak = entity.downgrade()](runtime::App& app) mutable -> runtime::Task<void> {
               // From here the task is back with the app, where the document may be changed.
               auto loaded = co_await std::move(reading);
               (void)weak.update(app, [&](ImageDocument& doc, runtime::Context<ImageDocument>& cx) {
                   if (!loaded) {
                       // Only the error is set: when a later read fails, the source installed
                       // earlier stays in place.
                       doc.open_error = loaded.error().with_causes();
                   } else {
                       // Filled in while still mutable; install takes it as a pointer to const,
                       // after which background jobs can share it without locking.
                       auto source = std::make_shared<PictureSource>();
                       source->full = std::move(loaded->full);
                       source->display = std::move(loaded->preview);
                       source->original_image = std::move(loaded->image);
                       source->loss_note = loaded->loss;
                       source->format = loaded->format;
                       source->kind = loaded->kind;
                       source->bytes = loaded->bytes;
                       // Set afresh with each successful read, also the one after a save over the
                       // file. Kinds that are only read, such as QOI, get PNG as their export
                       // format.
                       doc.export_settings = {loaded->format.value_or(Format::Png), 85, std::nullopt, false};
                       // This render belongs to the source about to be replaced, so it is let go
                       // before the new one is installed.
                       if (doc.work) doc.work->estimate_render.reset();
                       install(doc, std::move(source), weak);
                       doc.edit_changed(app.now());
                   }
                   cx.notify();
               });
           })
        .detach();
}

// Two layers of result: the outer one fails at once when there is no picture, the inner one
// arrives with the rendered pixels.
Read<runtime::Task<Read<Picture>>> render_result(const ImageDocument& doc, runtime::App& app) {
    if (!doc.source) return base::fail("the picture is not open yet");
    // Source and edit are captured now, so later edits do not reach a render that has started.
    return app.background().spawn([source = doc.source, edit = doc.edit()]() -> Read<Picture> {
        return render_edit(*source->full, source->full->width, source->full->height, edit, RenderQuality::Final);
    });
}

// Writes encoded bytes by one of two routes. With a BeneathFolder the file is reached from that
// folder's held root; otherwise the path is resolved here and written as it stands. `keep` gives
// the mode and owner for a new file, and an existing regular file's own take their place.
Read<void> write_picture_file(const fs::path& path, std::string_view bytes, bool overwrite, const FileFacts& keep,
                              PathLinks links, const PictureHome& where) {
    // Without `overwrite`, whatever is already at the path stops the write, not just a picture.
    if (!overwrite && platform::path_kind(path, platform::Links::Followed) != platform::PathKind::Nothing)
        return base::fail(fmt::format("{} exists already", path.string()));
    if (const auto* folder = std::get_if<BeneathFolder>(&where))
        return write_beneath(folder->root, path, bytes, keep, links);
    fs::path target = path;
    if (links == PathLinks::Followed &&
        platform::path_kind(path, platform::Links::Refused) == platform::PathKind::Link) {
        // A relative link counts from the folder the link is in: /a/b.png pointing at ../c.png
        // gives /a/../c.png, which the folder lookup below then resolves.
        if (auto link = platform::link_target(path)) target = link->is_absolute() ? *link : path.parent_path() / *link;
    }
    const fs::path folder = target.parent_path();
    // Catches a bare name such as "a.png", which has no parent, and the root directory itself.
    if (folder.empty() || target == target.root_path()) return base::fail("the file has no folder");
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") return base::fail("the file has no name");
    // The folder's links are resolved here, once: the write itself follows
    // none, so a link put on the way meanwhile cannot lead it elsewhere.
    if (links == PathLinks::Followed) {
        // The folder is resolved without the name, as the file need not exist yet; the name is put
        // back afterwards.
        const base::Result<fs::path> real_folder = platform::canonical_path(folder);
        if (!real_folder)
            return base::fail(
                base::Error(fmt::format("could not write in {}", folder.string())).with_cause(real_folder.error()));
        target = *real_folder / name;
    }
    // A file written over keeps its own mode and owner, so a private
    // picture stays private.
    FileFacts facts = keep;
    if (const base::Result<struct stat> existing = platform::path_facts(target, platform::Links::Refused);
        existing && S_ISREG(existing->st_mode)) {
        facts.mode = existing->st_mode & 07777;
        facts.owner = std::pair(existing->st_uid, existing->st_gid);
    }
    auto written = platform::write_file_atomically(platform::Unconfined{target}, bytes,
                                                   {.mode = facts.mode, .exact_mode = true, .owner = facts.owner});
    if (!written) {
        // A refusal names the folder and keeps its cause apart, while other failures are told with
        // their causes in one sentence about the file.
        if (written.error().is(platform::PlatformErrorKind::Refused))
            return base::fail(base::Error(fmt::format("could not write in {}", folder.string()))
                                  .with_cause(std::move(written).error()));
        return base::fail(fmt::format("could not save {}: {}", target.string(), written.error().with_causes()));
    }
    return {};
}

// Renders and encodes the picture at full size, writes it, and gives back the encoded bytes so
// that callers can report size and note. The edit that was written is remembered in the document
// once the write has succeeded.
Job<EncodedPicture> save_to(const runtime::Entity<ImageDocument>& entity, fs::path path, ExportSettings settings,
                            bool overwrite, runtime::App& app, PathLinks links, PictureHome where) {
    // This reference is used only before the function returns; the jobs below work from copies, as
    // the document may change or close while they run.
    const ImageDocument& doc = entity.read(app);
    if (!doc.source) return finished<EncodedPicture>(base::fail("the picture is not open yet"), app);
    ImageEdit edit = doc.edit();
    // The picture is made on the shared workers; only its write looks at
    // the folder, on that drive's own thread when the folder lands on one.
    auto encoding = app.background().spawn([source = doc.source, edit, settings]() -> Read<EncodedPicture> {
        const Picture result =
            render_edit(*source->full, source->full->width, source->full->height, edit, RenderQuality::Final);
        return encode_for_export(result, settings, never_stop);
    });
    return app.spawn([encoding = std::move(encoding), weak = entity.downgrade(), edit = std::move(edit),
                      path = std::move(path), overwrite, links,
                      where = std::move(where)](runtime::App& app) mutable -> Job<EncodedPicture> {
        auto encoded = co_await std::move(encoding);
        if (!encoded) co_return encoded;
        // Taken before `path` is moved into the writing step below. It decides which thread the
        // write runs on.
        const fs::path folder = path.parent_path();
        auto writing = remote::look_handing_over(
            app, {folder},
            [path = std::move(path), picture = std::move(*encoded), overwrite, links,
             where = std::move(where)]() -> Read<EncodedPicture> {
                if (auto written = write_picture_file(path, picture.bytes, overwrite, {}, links, where); !written)
                    return base::fail(std::move(written).error());
                return picture;
            },
            remote::Handover::Once);
        auto saved = co_await std::move(writing);
        // Records the edit captured at the start, not the current one, so changes made during the
        // save still count as unsaved.
        if (saved) (void)weak.update(app, [&](ImageDocument& doc) { doc.saved_edit = edit; });
        co_return saved;
    });
}

// Writes the picture over its own file. The outer result refuses what can be known in advance, and
// the job reports the write and whether the edit changed while it ran.
Read<Job<SavedOver>> save_over(const runtime::Entity<ImageDocument>& entity, runtime::App& app) {
    const ImageDocument& doc = entity.read(app);
    // What the file holds goes before what it is called: a JPEG named photo.png is written back as
    // JPEG. The extension decides only when the contents give no writable format or nothing has
    // been read yet.
    std::optional<Format> format = doc.source ? doc.source->format : std::nullopt;
    if (!format) {
        const auto extension = extension_of(doc.path);
        format = extension ? format_from_extension(*extension) : std::nullopt;
        if (!format) return base::fail("Quillmarch cannot write this file's format; save a copy instead");
    }
    // Stops before anything is written, as the animation or the 16-bit colour could not be brought
    // back from the new file.
    if (doc.source && doc.source->loss_note)
        return base::fail(fmt::format("writing over it would lose {}; save a copy instead", *doc.source->loss_note));
    // The user's other export settings are kept; only the format is forced, on a copy, so the
    // document's own choice is unchanged.
    ExportSettings settings = doc.export_settings;
    settings.format = *format;
    // Copied in the same step in which save_to takes its own copy, with no edit possible between,
    // so the comparison after the save is a true one.
    ImageEdit written = doc.edit();
    // A link at the picture's path is followed, so the file it names is rewritten and the link
    // stays, but only within the document's root.
    auto saving = save_to(entity, doc.path, settings, true, app, PathLinks::Followed, BeneathFolder{doc.root});
    return app.spawn([saving = std::move(saving), weak = entity.downgrade(),
                      written = std::move(written)](runtime::App& app) mutable -> Job<SavedOver> {
        auto saved = co_await std::move(saving);
        if (!saved) co_return base::fail(std::move(saved).error());
        // When the edit is what was written, the file is the new source.
        bool changed = true;
        (void)weak.update(app, [&](ImageDocument& doc, runtime::Context<ImageDocument>& cx) {
            // An edit made during the save is kept with its history, and `changed` stays true. It
            // also stays true when the document has closed and this update does not run.
            if (doc.edit() != written) return;
            changed = false;
            // The edit is now part of the file's pixels; keeping it would apply it a second time
            // to the source read back below.
            doc.history.reset();
            doc.saved_edit.reset();
            doc.edit_changed(app.now());
            cx.notify();
        });
        // Reads the file just written, so that the document's source matches the disk. The handle
        // is upgraded again because the document may have closed meanwhile.
        if (!changed)
            if (auto entity = weak.upgrade()) read_picture(entity, app);
        co_return SavedOver{std::move(*saved), changed};
    });
}

// Renders at final quality and then encodes, as two background jobs one after the other. The
// encoding favours speed over size.
Job<std::string> copy_png(const runtime::Entity<ImageDocument>& entity, runtime::App& app) {
    auto render = render_result(entity.read(app), app);
    if (!render) return finished<std::string>(base::fail(std::move(render).error()), app);
    return app.spawn([render = std::move(*render)](runtime::App& app) mutable -> Job<std::string> {
        auto picture = co_await std::move(render);
        if (!picture) co_return base::fail(std::move(picture).error());
        auto encoding = app.background().spawn(
            [picture = std::move(*picture)] { return encode_rgba_png(picture, PngCompression::Fast); });
        co_return co_await std::move(encoding);
    });
}

// An icon of a set, in the set's folder made for it: its folders are made
// and reached beneath the set and never outside it, so a folder swapped
// for a link while the set is made is refused rather than followed, and a
// link found at the icon's name is replaced, never written through; the
// mode is what a plain new file gets.
base::Result<void> write_icon_file(const platform::Root& set, const fs::path& path, std::string_view bytes) {
    // Missing folders are made by the write, so callers can name places such as
    // android/mipmap-mdpi directly.
    return platform::write_file_atomically(set, path, bytes, {.mode = 0666, .synced = false, .make_folders = true});
}

// Names the icon's path in both failures, because the error from encoding or writing may not say
// which of the many icons it concerns.
Read<void> save_icon_png(const Picture& picture, const platform::Root& set, const fs::path& path) {
    auto png = encode_rgba_png(picture, PngCompression::Fast);
    if (!png) return base::fail(base::Error(fmt::format("could not write {}", path.string())).with_cause(png.error()));
    if (auto written = write_icon_file(set, path, std::string_view(png->data(), png->size())); !written)
        return base::fail(base::Error(fmt::format("could not write {}", path.string())).with_cause(written.error()));
    return {};
}

// Makes a new folder with icons for Android, iOS, macOS and the web, and returns its path. The
// first failure ends the work, and icons written up to then stay on the disk.
Read<fs::path> make_app_icons(const Picture& picture, const fs::path& folder) {
    const Picture square = square_canvas(picture);
    // Creating is the test: a name taken meanwhile is simply passed over.
    // The folder the user chose is held while the set is made in it, and the
    // set is reached from it, never by its own path.
    const platform::DocumentFolder chosen = QM_TRY(platform::DocumentFolder::hold(folder));
    const platform::Root& within = chosen.root();
    fs::path set = within.path() / "AppIcons";
    // Tries "AppIcons", then "AppIcons 2", "AppIcons 3" and so on until a folder is created.
    // mkdirat makes the folder or reports it taken in a single step, so two runs at once cannot
    // share a set.
    for (int n = 2;; ++n) {
        if (::mkdirat(within.descriptor(), set.filename().c_str(), 0777) == 0) break;
        if (errno != EEXIST) break;  // the set's own opening reports why nothing can be made here
        set = within.path() / fmt::format("AppIcons {}", n);
    }
    const platform::Place set_place = QM_TRY(within.place(set));
    const platform::Root set_root = QM_TRY(within.open_folder(set_place));
    // Each size is made from the full square, not from a smaller icon, so the losses of one resize
    // do not carry into the next.
    const auto icon = [&](std::uint32_t side, const fs::path& path) {
        return save_icon_png(resize_picture(square, side, side, Filter::Lanczos3), set_root, path);
    };
    // Multiples of the 48 pixel base: 1.5, 2, 3 and 4 times.
    const std::pair<const char*, std::uint32_t> densities[] = {
        {"mdpi", 48}, {"hdpi", 72}, {"xhdpi", 96}, {"xxhdpi", 144}, {"xxxhdpi", 192}};
    for (const auto& [name, side] : densities)
        if (auto saved = icon(side, set / "android" / fmt::format("mipmap-{}", name) / "ic_launcher.png"); !saved)
            return base::fail(std::move(saved).error());
    if (auto saved = icon(512, set / "android" / "play-store-512.png"); !saved)
        return base::fail(std::move(saved).error());

    // The store icon has no see-through parts: white shows instead.
    Picture store = resize_picture(square, 1024, 1024, Filter::Lanczos3);
    // Alpha is read before the colours change and set to 255 last, since the blend needs its
    // original value.
    for (std::size_t i = 0; i < store.pixels.size(); i += 4) {
        const std::uint32_t a = store.pixels[i + 3];
        // Blends over white, with 127 added so the division rounds to the nearest value. A channel
        // of 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177; at alpha 0 it becomes 255.
        for (int c = 0; c < 3; ++c)
            store.pixels[i + c] = std::uint8_t((store.pixels[i + c] * a + 255 * (255 - a) + 127) / 255);
        store.pixels[i + 3] = 255;
    }
    const fs::path ios = set / "ios" / "AppIcon.appiconset";
    if (auto saved = save_icon_png(store, set_root, ios / "AppIcon-1024.png"); !saved)
        return base::fail(std::move(saved).error());
    // The file name in here must match the icon written just above, or the catalogue would point
    // at nothing.
    static constexpr std::string_view contents =
        "{\n  \"images\" : [\n    {\n      \"filename\" : \"AppIcon-1024.png\",\n      \"idiom\" : \"universal\",\n"
        "      \"platform\" : \"ios\",\n      \"size\" : \"1024x1024\"\n    }\n  ],\n  \"info\" : {\n"
        "    \"author\" : \"xcode\",\n    \"version\" : 1\n  }\n}\n";
    if (auto written = write_icon_file(set_root, ios / "Contents.json", contents); !written)
        return base::fail(base::Error("could not write Contents.json").with_cause(written.error()));
    // Each nominal size is written twice, the @2x file with double the pixels: 16 gives images of
    // 16 and 32, and 512 gives 512 and 1024. The 32 pixel image thus appears under two names, as
    // the icon set expects.
    for (std::uint32_t s : {16u, 32u, 128u, 256u, 512u}) {
        const fs::path mac = set / "macos" / "AppIcon.iconset";
        if (auto saved = icon(s, mac / fmt::format("icon_{}x{}.png", s, s)); !saved)
            return base::fail(std::move(saved).error());
        if (auto saved = icon(2 * s, mac / fmt::format("icon_{}x{}@2x.png", s, s)); !saved)
            return base::fail(std::move(saved).error());
    }
    const fs::path web = set / "web";
    // These three sizes go into one favicon.ico; the encoder is given the square and the list of
    // sides.
    const std::uint32_t favicon_sides[] = {16, 32, 48};
    auto ico = encode_ico(square, favicon_sides);
    if (!ico) return base::fail(std::move(ico).error());
    if (auto written = write_icon_file(set_root, web / "favicon.ico", std::string_view(ico->data(), ico->size()));
        !written)
        return base::fail(base::Error("could not write favicon.ico").with_cause(written.error()));
    // The first entry spells out its type so that the braced ones after it can be deduced as the
    // same pair.
    for (const auto& [name, side] :
         {std::pair{"apple-touch-icon.png", 180u}, {"icon-192.png", 192u}, {"icon-512.png", 512u}})
        if (auto saved = icon(side, web / name); !saved) return base::fail(std::move(saved).error());
    return set;
}

}  // namespace studio
