/*
 * Keeps one entity for each watched type in the application's globals and emits a changed record's
 * id through it, so that subscribers and announcers meet at the same entity whichever comes first.
 */
#include "agent/notes/record_watches.h"

namespace agent {

namespace {

// The global that keeps one watched entity alive for the application.
template <class T>
struct Kept {
    // Each T makes its own type here, which gives each watched type a global of its own.
    runtime::Entity<T> entity;
};

template <class T>
runtime::Entity<T> kept_entity(runtime::App& app) {
    // A global that holds an empty entity is replaced like a missing one.
    if (const auto* kept = app.try_global<Kept<T>>(); kept && kept->entity) return kept->entity;
    runtime::Entity<T> made = app.new_entity<T>();
    app.set_global(Kept<T>{made});
    return made;
}

template <class T>
void emit_changed(std::int64_t id, runtime::App& app) {
    kept_entity<T>(app).update(app, [id](T&, runtime::Context<T>& cx) { cx.emit(RecordChanged{id}); });
}

}  // namespace

runtime::Entity<Explanations> Explanations::global(runtime::App& app) { return kept_entity<Explanations>(app); }

void Explanations::changed(std::int64_t explanation_id, runtime::App& app) {
    emit_changed<Explanations>(explanation_id, app);
}

runtime::Entity<ReviewRounds> ReviewRounds::global(runtime::App& app) { return kept_entity<ReviewRounds>(app); }

void ReviewRounds::changed(std::int64_t review_id, runtime::App& app) { emit_changed<ReviewRounds>(review_id, app); }

}  // namespace agent
