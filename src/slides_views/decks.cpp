/*
 * Keeps artifact records in step with live decks, and makes, fills and renames decks. `init`
 * starts the hub, whose listener hands each notice from the channel to `handle_message`; that
 * updates the artifact, asks for a thumbnail and sends the notice on as a `DeckEvent`, which is
 * how page replies reach the deck views. Titles travel both ways, from deck.json to the artifact
 * there and back in `follow_artifact_title`, and both sides compare before they write.
 * `import_file` builds on `create` and removes the new artifact when the import fails.
 */
#include "slides_views/decks.h"

#include <fmt/format.h>

#include <QString>

#include "artifacts/manifest.h"
#include "base/log.h"
#include "base/text.h"
#include "control/registry.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "slides/deck_files.h"
#include "slides/deck_record.h"
#include "slides/error.h"
#include "slides/live_deck.h"
#include "slides_views/deck_methods.h"

namespace slides_views {
namespace fs = std::filesystem;
using artifacts::Artifact;
using artifacts::Artifacts;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto touch_interval = std::chrono::seconds(20);
constexpr std::string_view no_importer = "this program does not make slides from PowerPoint files";

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

template <class T>
runtime::Task<base::Result<T>> failed(std::string_view message) {
    return runtime::Task<base::Result<T>>::ready(base::Result<T>(base::fail(std::string(message))));
}

}  // namespace

base::Result<std::string> import_into_deck(const slides::PptxImporter& importer, const fs::path& path,
                                           const std::shared_ptr<slides::LiveDeck>& deck, bool look,
                                           const std::shared_ptr<slides::DeckKind>& kind) {
    if (!importer) return base::fail(slides::SlidesError::Import, std::string(no_importer));
    std::string report = QM_TRY(importer(path, *deck, look));
    // Comes after the importer because it picks up what that wrote to the deck's files. When the
    // refresh gives no change, nothing is announced and the report is still returned.
    if (auto change = slides::refresh_deck_files(*deck))
        kind->announce_deck_change(deck->deck_id(), *change, "outside");
    return report;
}

void Decks::init(runtime::App& app, std::shared_ptr<slides::DeckKind> kind,
                 runtime::Receiver<slides::DeckNotice> notices, slides::PptxImporter importer) {
    if (!artifacts::Hub::artifacts_entity(app)) return;
    auto entity = app.new_entity<Decks>([&](Cx& cx) {
        Decks decks;
        decks.m_kind = std::move(kind);
        decks.m_import = std::move(importer);
        // The listener belongs to the hub and so holds it only weakly; a strong handle here would
        // keep the hub alive through its own task. It ends when the channel gives no more notices
        // or the hub is gone.
        decks.m_listener = cx.spawn([notices = std::move(notices)](runtime::WeakEntity<Decks> self,
                                                                   runtime::App& app) mutable -> runtime::Task<void> {
            while (auto message = co_await notices.recv())
                if (!self.update(app, [&](Decks& d, Cx& dcx) { d.handle_message(std::move(*message), dcx); }))
                    co_return;
        });
        return decks;
    });
    // This is the handle that keeps the hub alive, and the one `global` gives out.
    app.set_global(DecksGlobal{std::move(entity)});
    register_deck_methods(app);
}

std::optional<runtime::Entity<Decks>> Decks::global(const runtime::App& app) {
    const auto* held = app.try_global<DecksGlobal>();
    if (!held || !held->decks) return std::nullopt;
    return held->decks;
}

// Deals with one notice. `deck_id` and `body` are references into `message` and are moved away
// only in the closing `emit`, so whatever reads them has to stand before it.
void Decks::handle_message(slides::DeckNotice message, Cx& cx) {
    auto& [deck_id, body] = message;
    // The checks below ask for members by name, which only an object has; other values go straight
    // to the subscribers.
    if (!body.is_object()) {
        cx.emit(DeckEvent{std::move(deck_id), std::move(body)});
        return;
    }
    runtime::App& app = cx.app();
    if (body.contains("changed")) {
        if (auto entity = artifacts::Hub::artifacts_entity(app)) {
            const Artifact* found = entity->read(app).find(deck_id);
            if (found) {
                // Copied because the updates below may change the list that `found` points into.
                const std::string id = found->manifest.id;
                std::optional<std::string> title;
                // The title stays unset when the deck is not live, has no deck.json or holds one
                // that does not parse. The change then counts only towards the update time.
                if (auto live = m_kind->find_live(deck_id))
                    if (const slides::Content text = live->file("deck.json"))
                        if (auto deck = slides::parse_deck(*text)) title = trimmed(deck->title);
                const Clock::time_point now = Clock::now();
                // An empty title never replaces the artifact's, so a deck whose title is only
                // spaces keeps the name it is listed under.
                if (title && !title->empty() && *title != found->manifest.title) {
                    // Nobody waits for it: a failure leaves the earlier title.
                    auto retitled = entity->update(
                        app, [&](Artifacts& a, Artifacts::Cx& acx) { return a.retitle(id, *title, acx); });
                    retitled.detach();
                    // A new title counts as a touch, so changes in the next 20 s do not write the
                    // time again.
                    m_artifact_touched[deck_id] = now;
                } else {
                    // The time is written at the first change and then once 20 s have passed since
                    // the last write. Changes at 0, 5, 19 and 20 s touch the artifact at 0 and 20;
                    // those skipped leave the stamp alone, so steady editing cannot put the next
                    // touch off.
                    auto touched = m_artifact_touched.find(deck_id);
                    if (touched == m_artifact_touched.end() || touched->second > now ||
                        now - touched->second >= touch_interval) {
                        m_artifact_touched[deck_id] = now;
                        entity->update(app, [&](Artifacts& a, Artifacts::Cx& acx) { a.touch(id, acx); });
                    }
                }
            }
        }
        refresh_thumbnail(deck_id, cx);
    }
    // An error without "rendered" is logged and goes no further. One with "rendered" is sent on
    // like other notices, since `DeckView::draw` reads the "error" of a reply to fail its call.
    if (body.contains("error") && !body.contains("rendered")) {
        const base::Json* at = base::json_member(body, "at");
        QM_LOG_TO(hub_log_target, base::log::Level::Warn, "a deck's page: {} {}", base::to_json_text(body["error"]),
                  at && at->is_string() ? at->get<std::string>() : std::string());
        return;
    }
    cx.emit(DeckEvent{std::move(deck_id), std::move(body)});
}

// Makes the artifact first, as its folder is where the deck's files go, then writes the files,
// stores the source if there is one, and reads the record back. The job uses no member of the hub,
// so it can end without it.
Decks::Job<Artifact> Decks::create(std::string title, std::string look, std::optional<artifacts::Source> source,
                                   Cx& cx) {
    runtime::App& app = cx.app();
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity) return failed<Artifact>(no_artifacts);
    // Has to run before the spawn below, which moves `title` into the job.
    auto made =
        entity->update(app, [&](Artifacts& a, Artifacts::Cx& acx) { return a.create_artifact("slides", title, acx); });
    return app.spawn([made = std::move(made), artifacts = *entity, title = std::move(title), look = std::move(look),
                      source = std::move(source)](runtime::App& app) mutable -> Job<Artifact> {
        auto creating = std::move(made);
        base::Result<Artifact> artifact = co_await std::move(creating);
        if (!artifact) co_return base::fail(std::move(artifact.error()));
        const std::string id = artifact->manifest.id;
        // The new deck's folder is first held where its looks belong.
        const fs::path site = artifacts::site_folder(*artifact);
        // The writer takes copies of the folder, title and look, so it depends on nothing in this
        // job's frame.
        auto writing = remote::look_handing_over(
            app, {artifact->folder}, [site, title, look] { return slides::write_starting_files(site, title, look); },
            remote::Handover::Once);
        base::Result<void> written = co_await std::move(writing);
        if (!written) co_return base::fail(std::move(written.error()).context("the new deck could not be written"));
        if (source) {
            auto storing =
                artifacts.update(app, [&](Artifacts& a, Artifacts::Cx& acx) { return a.set_source(id, *source, acx); });
            base::Result<void> stored = co_await std::move(storing);
            if (!stored) co_return base::fail(std::move(stored.error()));
        }
        // `artifact` is the record as it was before the source was set, so the answer is read from
        // the list again. The id is compared once more so that no other record can be returned.
        const Artifact* listed = artifacts.read(app).find(id);
        if (!listed || listed->manifest.id != id) co_return base::fail("the new deck is not listed");
        co_return *listed;
    });
}

// Only the last extension goes: "plan.v2.pptx" gives "plan.v2". A name whose only dot comes first
// is kept whole, so ".pptx" stays ".pptx", and a stem of nothing but spaces gives "Untitled deck".
std::string Decks::title_for_file(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    // Bytes that are not text become the replacement character.
    const std::string text = QString::fromUtf8(stem.data(), qsizetype(stem.size())).toStdString();
    std::string title = trimmed(text);
    return title.empty() ? std::string(untitled_deck) : title;
}

Decks::Job<Artifact> Decks::import_file(fs::path path, Cx& cx) {
    auto creating = create(title_for_file(path), "clean", std::nullopt, cx);
    // The kind and the importer are copied into the job, so the import does not need the hub to
    // stay.
    return cx.app().spawn([creating = std::move(creating), kind = m_kind, importer = m_import,
                           path = std::move(path)](runtime::App& app) mutable -> Job<Artifact> {
        auto made_job = std::move(creating);
        base::Result<Artifact> made = co_await std::move(made_job);
        if (!made) co_return base::fail(std::move(made.error()));
        const std::string id = made->manifest.id;
        // The deck is opened, and its folder held, where its looks belong,
        // never on the UI thread.
        auto importing = remote::look_handing_over(
            app, {made->folder},
            [importer, path, kind, id, folder = made->folder] {
                return import_into_deck(importer, path, kind->live_deck(id, folder), true, kind);
            },
            remote::Handover::Once);
        base::Result<std::string> imported = co_await std::move(importing);
        if (imported) co_return std::move(*made);
        // The import may have opened the deck as a live one, so the kind forgets it before its
        // artifact is deleted. The result of the deletion is ignored, and the caller gets the
        // error of the import.
        kind->forget(id);
        if (auto entity = artifacts::Hub::artifacts_entity(app)) {
            auto removing =
                entity->update(app, [&](Artifacts& a, Artifacts::Cx& acx) { return a.delete_artifact(id, acx); });
            (void)co_await std::move(removing);
        }
        co_return base::fail(std::move(imported.error()));
    });
}

// Unlike `handle_message`, this uses `live_deck` with the folder, so a deck that is not yet live
// can be renamed too. A deck without a deck.json gets one made from an empty record and the title.
void Decks::follow_artifact_title(const Artifact& artifact, Cx&) {
    std::shared_ptr<slides::LiveDeck> deck = m_kind->live_deck(artifact.manifest.id, artifact.folder);
    slides::Deck record;
    if (const slides::Content text = deck->file("deck.json")) {
        auto parsed = slides::parse_deck(*text);
        // A record that does not read is left alone until it is mended.
        if (!parsed) return;
        record = std::move(*parsed);
    }
    // Stops a title that came from the deck itself from being written back to it.
    if (record.title == artifact.manifest.title) return;
    record.title = artifact.manifest.title;
    auto written = deck->apply({{"deck.json", slides::write_deck_json(record)}}, {}, "");
    if (!written) {
        QM_LOG_TO(hub_log_target, base::log::Level::Warn, "a deck could not take its new name: {}",
                  written.error().error.with_causes());
        return;
    }
    m_kind->announce_deck_change(artifact.manifest.id, *written, "page");
}

}  // namespace slides_views
