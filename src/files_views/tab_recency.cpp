/*
 * Erases an id before appending it, so the list holds it once.
 */
#include "files_views/tab_recency.h"

#include <algorithm>

namespace workspace {

void note_recent(std::vector<runtime::EntityId>& recency, runtime::EntityId id) {
    std::erase(recency, id);
    recency.push_back(id);
}

}  // namespace workspace
