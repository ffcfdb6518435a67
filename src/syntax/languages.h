#pragma once

// The languages the bundled grammars highlight: the names and file
// extensions that choose each one, its scope name and its grammar file.

#include <span>
#include <string_view>

namespace syntax {

struct Language {
    // The grammar's own name ("cpp"); empty for a grammar that only others
    // include.
    std::string_view name;
    std::string_view scope_name;
    // The grammar's file among the resources, without ".json".
    std::string_view file;
    // Other names a code block's language label may give, lower case.
    std::span<const std::string_view> aliases;
    // File extensions without the dot, lower case.
    std::span<const std::string_view> extensions;
};

std::span<const Language> languages();

// By a name or alias ("C++", "py", "bash"), or else by an extension
// ("rs"), ignoring ASCII case; none when nothing matches.
const Language* language_for_name(std::string_view name);
// By a path's extension ("src/main.rs"); none when nothing matches.
const Language* language_for_path(std::string_view path);
// Every bundled grammar by its scope name, those that are only included too.
const Language* language_for_scope(std::string_view scope_name);

}  // namespace syntax
