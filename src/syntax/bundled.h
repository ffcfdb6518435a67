#pragma once

// The grammars built into the program and the global through which the
// application highlights with them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/app.h"
#include "syntax/registry.h"

namespace syntax {

// The JSON text of a bundled grammar by its scope name, read from the
// program's resources; none for a scope the table does not list, or when
// the program does not link qm_syntax_grammar_data.
std::optional<std::string> bundled_grammar_text(std::string_view scope_name);

// The grammars of an application, a global: one registry, so that each
// grammar is compiled once however many views highlight with it.
struct Grammars {
    std::shared_ptr<Registry> registry;
};

// Installs the bundled grammars as the application's `Grammars`.
void install_bundled_grammars(runtime::App& app);

}  // namespace syntax
