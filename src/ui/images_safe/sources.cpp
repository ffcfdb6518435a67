/*
 * Answers each frame's request for a picture from one cache of loads. A source makes a text key
 * for what it shows and calls request, which starts a background load when the key is new, returns
 * the stored result once there is one, and otherwise notes the asking view and answers pending.
 * When the load ends, its result is stored and the noted views are notified, so their next draw
 * finds it. Refusals are stored like pictures, so a failed load is not tried again while its entry
 * stays. Releasing is deferred, and the release hook runs after the pictures are let go.
 */
#include "ui/images_safe/sources.h"

#include <string>
#include <unordered_map>

#include "base/log.h"
#include "base/text.h"
#include "gui/window.h"

namespace ui {
namespace {

// A view's stake in a pending load: element state of the view being drawn,
// notified when the load ends so that the view draws again.
struct PictureWaiter {};

// An entry without a result is a load still under way. It owns the task, so erasing the entry also
// drops the task and the list of waiters.
struct CacheEntry {
    std::optional<PictureState> result;
    runtime::Task<void> load;
    std::vector<runtime::WeakEntity<PictureWaiter>> waiting;
};

struct PictureStore {
    std::unordered_map<std::string, CacheEntry> entries;
};

// The cache lives in a global of the application so that it ends with it.
struct PictureCache {
    // Shared so that a running load can hold the store weakly and notice that it has gone.
    std::shared_ptr<PictureStore> store;
};

// Creates the cache on first use. Code that must not create one tests for the global before
// calling this.
PictureStore& store_of(runtime::App& app) {
    if (const auto* cache = app.try_global<PictureCache>()) return *cache->store;
    app.set_global(PictureCache{std::make_shared<PictureStore>()});
    return *app.global<PictureCache>().store;
}

std::weak_ptr<PictureStore> weak_store_of(runtime::App& app) {
    // Called for its effect: the global has to exist before the next line reads it.
    store_of(app);
    return app.global<PictureCache>().store;
}

using LoadJob = std::function<PictureResult()>;

// Runs the job in the background, with a second task that waits for it and files the result under
// the key. That task copies the key and holds the store weakly, since the caller's string and the
// store may both be gone when it resumes.
void start_load(runtime::App& app, const std::string& key, LoadJob job) {
    auto background = app.background().spawn(std::move(job));
    auto store = weak_store_of(app);
    auto task =
        app.spawn([store, key, background = std::move(background)](runtime::App& app) mutable -> runtime::Task<void> {
            PictureResult result = co_await std::move(background);
            // During the wait the store may have ended or the entry may have been released; either
            // way the result is dropped.
            auto held = store.lock();
            if (!held) co_return;
            auto found = held->entries.find(key);
            if (found == held->entries.end()) co_return;
            found->second.result = result ? PictureState(*result) : PictureState(std::move(result.error()));
            // The result is stored before anyone is notified, so a view that draws again finds it.
            // Moving the list out empties the entry's own and leaves a local one to walk, which
            // later requests cannot change.
            auto waiting = std::move(found->second.waiting);
            for (const auto& waiter : waiting) {
                (void)waiter.update(app, [](PictureWaiter&, runtime::Context<PictureWaiter>& cx) { cx.notify(); });
            }
        });
    store_of(app).entries[key].load = std::move(task);
}

// The first call for a key adds the entry, runs on_start, starts the load and normally answers
// pending; later calls answer pending until the result is there, then return a copy of it.
PictureState request(gui::Window& window, runtime::App& app, const std::string& key, const LoadJob& job,
                     const std::function<void()>& on_start = {}) {
    auto& store = store_of(app);
    auto found = store.entries.find(key);
    if (found == store.entries.end()) {
        store.entries.emplace(key, CacheEntry{});
        if (on_start) on_start();
        start_load(app, key, job);
        // Looked up only now because start_load also indexes the map.
        found = store.entries.find(key);
    }
    if (found->second.result) return *found->second.result;
    // The hash gives a view one waiter for each picture it waits for. Two keys with the same hash
    // would share a waiter, which is then notified for either load.
    auto waiter = window.use_state<PictureWaiter>("picture-" + std::to_string(std::hash<std::string>{}(key)),
                                                  [] { return PictureWaiter{}; });
    auto weak = waiter.downgrade();
    auto& waiting = found->second.waiting;
    // A view redrawn while the load runs comes back with the same waiter; the search keeps it from
    // being listed twice.
    if (std::find(waiting.begin(), waiting.end(), weak) == waiting.end()) waiting.push_back(weak);
    return PicturePending{};
}

// The prefixes keep the kinds apart: a path and an asset both named logo.png get different keys.
// Unlike in file_key, the path's text is used as given.
std::string document_key(const PictureResource& resource) {
    if (const auto* uri = std::get_if<PictureUri>(&resource)) return "document:uri:" + uri->text;
    if (const auto* path = std::get_if<PicturePath>(&resource)) return "document:path:" + path->path.string();
    return "document:asset:" + std::get<PictureAsset>(resource).name;
}

// Paths compare by components: "a//b", "a/./b" and "a/b/" name one picture.
std::filesystem::path by_components(const std::filesystem::path& path) {
    std::filesystem::path out;
    bool first = true;
    for (const auto& part : path) {
        // A leading "." is kept, so "./a" and "a" stay different, and ".." is kept wherever it
        // stands. The empty last part of "a/b/" is dropped.
        if (!part.empty() && (first || part != ".")) out /= part;
        first = false;
    }
    return out;
}

// Each component ends with a null byte, which no component can contain, so different lists of
// components cannot run together into one key.
std::string file_key(const std::filesystem::path& path) {
    std::string key = "file:";
    for (const auto& part : by_components(path)) {
        key += part.string();
        key.push_back('\0');
    }
    return key;
}

std::string encoded_key(const EncodedPicture& picture) { return "encoded:" + std::to_string(picture.id); }

// Returns the function by value because the load calls it from the background, away from the
// application's globals. A PictureNetwork with an empty fetch counts as none.
PictureFetch network_fetch(runtime::App& app) {
    if (const auto* network = app.try_global<PictureNetwork>(); network && network->fetch) return network->fetch;
    return [](std::string_view url) { return http_fetch(url); };
}

}  // namespace

PictureSource not_loaded_image() {
    return [](gui::Window&, runtime::App&) -> PictureState { return picture_error("not loaded"); };
}

PictureSource document_image_source(PictureResource resource) {
    return [resource = std::move(resource)](gui::Window& window, runtime::App& app) -> PictureState {
        // Looked up at each draw but used only by the one that starts the load; installing another
        // network later leaves cached results as they are.
        auto fetch = network_fetch(app);
        return request(window, app, document_key(resource),
                       [resource, fetch] { return load_document_picture(resource, fetch); });
    };
}

PictureSource markdown_image_source(std::string_view link) {
    if (base::ascii_istarts_with(link, "https://") || base::ascii_istarts_with(link, "data:")) {
        return document_image_source(PictureUri{std::string(link)});
    }
    return not_loaded_image();
}

PictureSource file_image_source(const std::filesystem::path& path) {
    auto shared = std::make_shared<const std::filesystem::path>(by_components(path));
    return [shared](gui::Window& window, runtime::App& app) -> PictureState {
        // The path is marked as held before the load starts, so a release that comes while it is
        // pending finds it. on_start runs within this call and may capture app by reference; the
        // job outlives the call and takes only the shared path.
        return request(
            window, app, file_key(*shared), [shared] { return load_file_picture(*shared); },
            [&app, shared] {
                if (!app.has_global<Held>()) app.set_global(Held{});
                if (!app.global<Held>().contains(*shared)) {
                    app.update_global<Held>([&](Held& held) { held.insert(*shared); });
                }
            });
    };
}

PictureState encoded_picture_state(const std::shared_ptr<const EncodedPicture>& picture, gui::Window& window,
                                   runtime::App& app) {
    return request(window, app, encoded_key(*picture), [picture] { return decode_encoded(*picture); });
}

// Users are not counted: one release drops the picture for all views, and a view that still draws
// it starts a new load. A path that is not held is skipped, so a duplicate in the list has no
// effect.
void Held::release(std::vector<std::filesystem::path> paths, runtime::App& app) {
    bool dropped = false;
    for (const auto& given : paths) {
        const auto path = by_components(given);
        if (!app.has_global<Held>() || !app.global<Held>().contains(path)) continue;
        auto& store = store_of(app);
        // Takes the result out of the entry so that its type can be tested after the erase. It
        // dies with this turn of the loop, before the hook is called.
        std::optional<PictureState> kept;
        if (auto found = store.entries.find(file_key(path)); found != store.entries.end()) {
            kept = std::move(found->second.result);
            // A load still running goes with its entry.
            store.entries.erase(found);
        }
        app.update_global<Held>([&](Held& held) { held.erase(path); });
        // The framework keeps no per-window copies of pictures, so letting
        // go of the cache's entry lets go of the picture.
        if (kept && std::holds_alternative<SharedPicture>(*kept)) dropped = true;
    }
    if (dropped) after_images_released(app);
}

void release_held_images(std::vector<std::filesystem::path> paths, runtime::App& app) {
    if (paths.empty()) return;
    app.defer([paths = std::move(paths)](runtime::App& app) mutable { Held::release(std::move(paths), app); });
}

void release_picture(SharedPicture picture, runtime::App& app) {
    app.defer([picture = std::move(picture)](runtime::App& app) mutable {
        // Without this reset the closure would still hold the picture while the hook runs.
        picture.reset();
        after_images_released(app);
    });
}

void release_picture(std::shared_ptr<const EncodedPicture> picture, runtime::App& app) {
    app.defer([picture = std::move(picture)](runtime::App& app) {
        // The test keeps store_of from creating a cache only to erase from it. The hook is called
        // whether or not an entry was there.
        if (app.has_global<PictureCache>()) store_of(app).entries.erase(encoded_key(*picture));
        after_images_released(app);
    });
}

void after_images_released(runtime::App& app) {
    if (const auto* hook = app.try_global<ReleaseHook>(); hook && hook->callback) hook->callback(app);
}

// A null picture or one without frames gets the same empty box as a pending one.
gui::Element picture_element(const PictureState& state) {
    if (const auto* picture = std::get_if<SharedPicture>(&state); picture && *picture && !(*picture)->frames.empty()) {
        return gui::img((*picture)->frames.front().image).role(gui::AccessRole::Image);
    }
    if (const auto* error = std::get_if<base::Error>(&state)) {
        return gui::div().text_xs().child(error->message()).role(gui::AccessRole::Image).label(error->message());
    }
    return gui::div().role(gui::AccessRole::Image);
}

// A new source is made at each call, yet nothing is loaded twice, since the cache goes by the
// path's key.
gui::Element file_picture(gui::Window& window, const std::filesystem::path& path) {
    return picture_element(file_image_source(path)(window, window.app()));
}

// Pending loads and refusals count too.
std::size_t cached_picture_count(runtime::App& app) {
    if (!app.has_global<PictureCache>()) return 0;
    return store_of(app).entries.size();
}

}  // namespace ui
