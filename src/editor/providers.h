#pragma once

// The language hooks of the editor: what a language server or the code
// index answers about the text. The editor keeps a few provider slots and
// asks every filled one; a provider answers through the callback when it
// knows (at once or later, on the UI thread) and may never answer. With no
// provider installed the editor asks nothing and shows nothing.
//
// Answers carry the version of the text they were asked about; the editor
// drops an answer about an older version than the one it shows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/rope.h"
#include "editor/selection.h"

namespace editor {

enum class Severity : std::uint8_t { Error, Warning, Information, Hint };

// A problem the language server reports over a byte range.
struct Diagnostic {
    Range range;
    Severity severity = Severity::Error;
    std::string message;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct CompletionItem {
    // What the list shows and filters on.
    std::string label;
    // What accepting it puts in place of the word before the cursor; the
    // label when empty.
    std::string insert_text;
    std::string detail;
    friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

struct HoverInfo {
    std::string text;
    // The range the text is about.
    Range range;
    // The text is Markdown (a server's usual form); plain text otherwise.
    bool markdown = true;
};

struct TextEdit {
    Range range;
    std::string text;
    friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// A place in this document (empty path) or in another file.
struct Location {
    std::string path;
    Range range;
    // The line of the range's start, from 0, for an owner that opens
    // another file at it.
    std::uint32_t line = 0;
    friend bool operator==(const Location&, const Location&) = default;
};

struct FileEdits {
    // Empty: this document.
    std::string path;
    std::vector<TextEdit> edits;
};

struct CodeAction {
    std::string title;
    std::vector<FileEdits> edits;
};

// What a request is about: a snapshot of the text, its version and a place.
struct ProviderRequest {
    Rope text;
    std::uint64_t version = 0;
    std::size_t offset = 0;
    Range selection;
    // A provider whose source failed in a way the user waits on (a server
    // that did not answer by its deadline) says so here, as a sentence,
    // instead of answering; the editor passes it on while the request is
    // still the current one.
    std::function<void(std::string)> failed = {};
};

class LanguageProvider {
public:
    virtual ~LanguageProvider() = default;
    virtual void completions(const ProviderRequest&, std::function<void(std::vector<CompletionItem>)>) {}
    virtual void hover(const ProviderRequest&, std::function<void(std::optional<HoverInfo>)>) {}
    virtual void definition(const ProviderRequest&, std::function<void(std::vector<Location>)>) {}
    virtual void code_actions(const ProviderRequest&, std::function<void(std::vector<CodeAction>)>) {}
    // A rename is no provider's: the document carries it out, where every
    // file it changes is checked against the text its server computed on.
};

// The slots an owner fills (the code index, the language server in two
// roles, the document's own provider); a filled slot replaces and releases
// what was there.
inline constexpr std::size_t provider_slots = 4;

}  // namespace editor
