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
    // Other names of the grammar, as a code block's label may give them
    // ("c++", "golang"), lower case.
    std::span<const std::string_view> aliases;
    // File extensions without the dot, lower case.
    std::span<const std::string_view> extensions;
};

std::span<const Language> languages();

// The scope of a plain-text grammar, which a set may hold but which
// highlights nothing.
inline constexpr std::string_view plain_text_scope = "text.plain";

// The grammar of a language token: an editor's file extension or whole file
// name ("rs", "Makefile"), or a code block's label ("C++", "py"). The token
// is looked up first, then the token it stands for ("h" for "cpp", "mjs"
// for "js"); each lookup seeks a grammar listing it among its extensions,
// then one named so, ignoring ASCII case, the later grammar of the set
// winning. None when nothing matches, for "txt" and "text", and for a
// plain-text grammar.
const Language* language_for_name(std::string_view token);
const Language* language_for_name(std::string_view token, std::span<const Language> set);
// Every bundled grammar by its scope name, those that are only included too.
const Language* language_for_scope(std::string_view scope_name);

}  // namespace syntax
