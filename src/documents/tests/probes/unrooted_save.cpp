// Built only by the tests that show a document's save cannot leave out
// where its file belongs: with QM_PROBE set the build must fail, and
// without it the same request with its choice must build.

#include <filesystem>
#include <optional>

#include "documents/disk.h"

#ifndef QM_PROBE
#define QM_PROBE 0
#endif

namespace {

[[maybe_unused]] documents::SaveOutcome probe([[maybe_unused]] const platform::Root& root,
                                              [[maybe_unused]] const std::filesystem::path& file) {
#if QM_PROBE == 1
    return documents::save_file(documents::SaveRequest{.path = file, .text = editor::Rope("b"), .stamp = std::nullopt});
#else
    (void)documents::save_file(
        documents::SaveRequest{.path = file, .within = root, .text = editor::Rope("b"), .stamp = std::nullopt});
    return documents::save_file(documents::SaveRequest{
        .path = file, .within = platform::Unconfined{file}, .text = editor::Rope("b"), .stamp = std::nullopt});
#endif
}

}  // namespace
