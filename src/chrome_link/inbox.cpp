/*
 * Answers what the Chrome extension asks of the program: passing on captured items and storing
 * recorded workflows. route_ask picks the method and either refuses at once or spawns a detached
 * task. The task does its slow work elsewhere, then answers under the request's ref through
 * AgentChrome, provided that still exists. For a send, pictures and recordings are written to
 * files before the hook is called, so the hook receives paths and text, not base64.
 */
#include "chrome_link/inbox.h"

#include <chrono>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "chrome_link/workflows.h"
#include "platform/make_folders.h"
#include "platform/replace_file.h"
#include "store/paths.h"
#include "store/writer_lane.h"

namespace browser {

namespace {

// Shared by a request without an item list and one whose items were all skipped.
constexpr std::string_view nothing_sent = "nothing was sent";

// One counter for the program, so that two sends in one millisecond never
// write the same name.
std::atomic<std::uint64_t> file_sequence{0};

// A clock set before 1970 gives 0, so file names and stored times never carry a negative number.
std::int64_t system_now_ms() {
    auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return std::max<std::int64_t>(now, 0);
}

// Base64 is ASCII, so only ASCII white space can surround it; looking at the
// ends alone keeps a 40 MB item from being walked character by character.
std::string_view trim_ascii_space(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // The search from the end cannot fail here, as at least one character that is not white space
    // was found above.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string cut_chars(std::string_view text, std::size_t count) { return std::string(base::first_chars(text, count)); }

// The limit counts bytes, while cut_chars counts characters. The cut moves back until it no longer
// falls inside a character: "aé" is three bytes, and a limit of 2 would split the "é", so the
// result is "a".
std::string cut_bytes_on_character(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    while (cut > 0 && base::is_utf8_continuation(text, cut)) --cut;
    return std::string(text.substr(0, cut));
}

// Everything but `app` is taken by value, because the coroutine goes on after route_ask has
// returned. `app` is a reference and must outlive the task.
runtime::Task<void> send_task(runtime::App& app, runtime::WeakEntity<AgentChrome> self, base::Json ref,
                              base::Json params,
                              std::function<base::Result<std::string>(SendRequest, runtime::App&)> hook,
                              SendFolders folders) {
    // Decoding and file writing happen on the background executor; the lambda owns its parameters
    // and folders, so nothing it reads can disappear meanwhile.
    auto reading = app.background().spawn(
        [params = std::move(params), folders = std::move(folders)] { return read_send_request(params, folders); });
    base::Result<SendRequest> request = co_await std::move(reading);
    base::Result<base::Json> outcome = base::fail(std::string(nothing_sent));
    if (!request) {
        outcome = base::fail(std::move(request.error()));
    } else {
        // Runs only for a request that was read successfully, and even if the AgentChrome has gone
        // by then; only the answer below depends on it being alive.
        auto placed = hook(std::move(*request), app);
        if (placed)
            outcome = base::Json{{"where", std::move(*placed)}};
        else
            outcome = base::fail(std::move(placed.error()));
    }
    self.update_if_live(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>&) { chrome.answer(ref, outcome); });
}

// On the store's writer lane, where the list is read and written in one go;
// the extension hears the answer once the workflow is stored.
runtime::Task<void> save_workflow_task(runtime::App& app, runtime::WeakEntity<AgentChrome> self, base::Json ref,
                                       base::Json params, store::StoreHandle store) {
    std::vector<base::Json> steps;
    if (const base::Json* given = base::json_array(params, "steps")) {
        for (const auto& step : *given) {
            // Steps beyond the limit are dropped without an error, and the workflow is saved with
            // those before it.
            if (steps.size() == max_workflow_steps) break;
            steps.push_back(step);
        }
    }
    // The lambda is `mutable` because it moves the steps out of its own capture, so it can do its
    // work only once. The time is taken here, when the save is requested, not when the writer lane
    // gets to it.
    auto saving =
        store::write_later(app, store,
                           [name = base::json_string(params, "name").value_or("Workflow"),
                            start_url = base::json_string(params, "startUrl").value_or(""), steps = std::move(steps),
                            now_ms = system_now_ms()](const store::StoreHandle& s) mutable {
                               return add_recorded_workflow(s, name, start_url, std::move(steps), now_ms);
                           });
    base::Result<Workflow> saved = co_await std::move(saving);
    // The id and name come from the stored workflow, not from the request.
    base::Result<base::Json> outcome =
        saved ? base::Result<base::Json>(base::Json{{"id", saved->id}, {"name", saved->name}})
              : base::Result<base::Json>(base::fail(std::move(saved.error())));
    self.update_if_live(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) {
        chrome.answer(ref, outcome);
        ++chrome.workflows;
        cx.notify();
        cx.emit(ChromeChanged{});
    });
}

}  // namespace

// Only names the folders; save_item_data creates them when an item is about to be written.
SendFolders send_folders(const std::filesystem::path& data_dir) {
    return SendFolders{.captures = data_dir / "captures", .recordings = data_dir / "recordings"};
}

base::Result<std::filesystem::path> save_item_data(const std::optional<std::string_view>& data,
                                                   std::string_view extension, std::size_t index,
                                                   const std::filesystem::path& folder) {
    if (!data) return base::fail("an item came without its data");
    // Measured on the encoded text, before decoding, so an oversized item costs no decoding.
    // Base64 takes four characters for three bytes, so the file itself is at most about three
    // quarters of this limit.
    if (data->size() > max_send_data_chars) return base::fail("that is too large to send (40 MB at most)");
    auto bytes = base::base64_decode(trim_ascii_space(*data));
    if (!bytes) return base::fail(std::move(bytes.error()).context("an item's data is not base64"));
    if (auto made = platform::make_folders(folder); !made) return base::fail(std::move(made).error());
    // The sequence separates files within one run and the time separates runs. The fifth file of a
    // run, if it is the request's first item, is named like "chrome-1700000000000-4-0.png".
    std::uint64_t sequence = file_sequence.fetch_add(1);
    std::filesystem::path path =
        folder / fmt::format("chrome-{}-{}-{}.{}", system_now_ms(), sequence, index, extension);
    // A fresh name under the captures: readers still find it whole, and
    // the sent picture is worth less than waiting for the disk, which would
    // double the time a send takes.
    if (auto written = platform::replace_file_unsynced(platform::Unconfined{path}, *bytes); !written)
        return base::fail(std::move(written.error()).context(fmt::format("saving {}", path.string())));
    return path;
}

// Items of an unknown kind and blank texts are skipped, and the request fails if nothing is left.
// It writes files as it goes, so it belongs on a background thread.
base::Result<SendRequest> read_send_request(const base::Json& params, const SendFolders& folders) {
    SendRequest request;
    auto to = base::json_string(params, "to");
    // A missing or unknown destination means Current; an empty optional equals neither string.
    request.destination = to == "quick" ? SendDestination::Quick
                          : to == "new" ? SendDestination::New
                                        : SendDestination::Current;
    const base::Json* items = base::json_array(params, "items");
    if (!items) return base::fail(std::string(nothing_sent));
    // Skipped items count towards the limit too, since it is the position in the list that is
    // compared.
    for (std::size_t i = 0; i < items->size() && i < max_send_items; ++i) {
        const base::Json& item = (*items)[i];
        std::string label = cut_chars(base::json_string(item, "label").value_or("From Chrome"), max_send_label_chars);
        auto kind = base::json_string(item, "kind");
        if (!kind) continue;
        if (*kind == "image" || *kind == "video") {
            bool image = *kind == "image";
            const base::Json* data = base::json_member(item, image ? "png" : "webm");
            std::optional<std::string_view> text;
            // Only a view of the string inside `params`, which avoids copying a large item. Data
            // that is missing or not a string leaves `text` empty, and save_item_data reports
            // that.
            if (data && data->is_string()) text = data->get_ref<const std::string&>();
            // A failed save ends the whole request with its error, unlike the items that are
            // merely skipped.
            auto path =
                QM_TRY(save_item_data(text, image ? "png" : "webm", i, image ? folders.captures : folders.recordings));
            if (image)
                request.items.emplace_back(SendPictures{.files = {SendFile{std::move(label), std::move(path)}}});
            else
                request.items.emplace_back(
                    SendText{std::move(label), "A screen recording of the tab, saved at " + path.string()});
        } else if (*kind == "text") {
            std::string text =
                cut_bytes_on_character(base::json_string(item, "text").value_or(""), max_send_text_bytes);
            // Tested after the cut, so a text whose kept part is all white space is skipped even
            // if more followed.
            if (base::is_blank(text)) continue;
            request.items.emplace_back(SendText{std::move(label), std::move(text)});
        }
    }
    if (request.items.empty()) return base::fail(std::string(nothing_sent));
    request.bring_forward = base::json_bool(params, "bringForward").value_or(true);
    request.title = cut_chars(base::json_string(params, "title").value_or(""), max_send_title_chars);
    if (const base::Json* source = base::json_object(params, "source"))
        request.source_url = cut_chars(base::json_string(*source, "url").value_or(""), max_send_source_chars);
    return request;
}

// Parameters that are not an object leave the method empty and the ref null, and so end in the
// unknown-method answer at the bottom.
void route_ask(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const base::Json& params, runtime::App& app) {
    base::Json ref = nullptr;
    std::string method;
    base::Json inner = nullptr;
    if (params.is_object()) {
        if (const auto* r = base::json_member(params, "ref")) ref = *r;
        method = base::json_string(params, "method").value_or("");
        if (const auto* p = base::json_member(params, "params")) inner = *p;
    }
    if (method == "send") {
        if (!chrome.hooks || !chrome.hooks->send) {
            chrome.answer(ref, base::fail("Quillmarch is still starting. Try again in a moment."));
            return;
        }
        // The hook is copied into the task, which therefore does not need `chrome.hooks` later.
        // The weak handle keeps a running send from holding the AgentChrome alive.
        app.spawn(send_task(app, cx.weak_entity(), std::move(ref), std::move(inner), chrome.hooks->send,
                            send_folders(store::data_dir())))
            .detach();
        return;
    }
    if (method == "saveWorkflow") {
        // Checked before spawning, because the task takes the store handle by value and needs a
        // real one.
        if (!chrome.store) {
            chrome.answer(ref, base::fail("Quillmarch keeps no workflows without its store"));
            return;
        }
        app.spawn(save_workflow_task(app, cx.weak_entity(), std::move(ref), inner, *chrome.store)).detach();
        return;
    }
    // An unknown method gets an answer as well, so a newer extension learns why its request
    // failed.
    chrome.answer(ref, base::fail(fmt::format("Quillmarch does not know `{}`: update Quillmarch", method)));
}

}  // namespace browser
