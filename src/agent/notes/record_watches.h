#pragma once

// The application-wide entities that the views of explanations and of
// pull-request review rounds watch. A turn's end tells them when it made,
// finished or deleted such a record; each is made on first use and lives as
// long as the application.

#include <cstdint>

#include "runtime/app.h"

namespace agent {

// The event of both: the id of the record that changed.
struct RecordChanged {
    std::int64_t id = 0;
};

class Explanations {
public:
    static runtime::Entity<Explanations> global(runtime::App& app);
    // Emits the explanation's id to the entity's subscribers.
    static void changed(std::int64_t explanation_id, runtime::App& app);
};

class ReviewRounds {
public:
    static runtime::Entity<ReviewRounds> global(runtime::App& app);
    // Emits the review round's id to the entity's subscribers.
    static void changed(std::int64_t review_id, runtime::App& app);
};

}  // namespace agent
