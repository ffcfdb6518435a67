#include "artifact_server/kinds.h"

namespace artifacts {

void register_kind(KindRegistry& registry, const std::string& name, std::shared_ptr<PageKind> kind) {
    registry.register_kind(name, std::move(kind));
}

}  // namespace artifacts
