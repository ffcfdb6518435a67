/*
 * Turns a scope name into grammar text by way of the language table's file name, and gives the
 * application one registry that loads through this lookup.
 */
#include "syntax/bundled.h"

#include <QString>

#include "runtime/own_resources.h"
#include "syntax/languages.h"

namespace syntax {

std::optional<std::string> bundled_grammar_text(std::string_view scope_name) {
    const Language* language = language_for_scope(scope_name);
    if (!language) return std::nullopt;
    return runtime::own_resource(":/quillmarch/grammars/" + std::string(language->file) + ".json");
}

void install_bundled_grammars(runtime::App& app) {
    app.set_global(Grammars{std::make_shared<Registry>(bundled_grammar_text)});
}

}  // namespace syntax
