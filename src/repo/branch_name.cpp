/*
 * Joins the typed words into one name and tests it against one rule after another; the first
 * broken rule gives the message. Because the words are joined first, white space breaks no rule:
 * "fix login" becomes fix-login.
 */
#include "repo/branch_name.h"

#include "base/text.h"

namespace repo {

namespace {

constexpr std::string_view rule_characters = "A branch name cannot contain ~ ^ : ? * [ or \\";
constexpr std::string_view rule_sequences =
    "A branch name cannot contain \u201c..\u201d, \u201c@{\u201d or \u201c//\u201d";
constexpr std::string_view rule_start = "A branch name, or a part of it after a /, cannot start with - / or .";
constexpr std::string_view rule_end = "A branch name, or a part of it before a /, cannot end with / . or .lock";
constexpr std::string_view rule_reserved = "That name is taken by Git itself";

bool holds_refused_character(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto byte = static_cast<unsigned char>(name[i]);
        // Bytes of a longer UTF-8 character are all 0x80 or above, so this search cannot hit
        // inside one.
        if (std::string_view("~^:?*[\\").find(name[i]) != std::string_view::npos) return true;
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < name.size()) {
            auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

BranchNameCheck invalid(std::string_view message) {
    return {.kind = BranchNameCheck::Kind::Invalid, .text = std::string(message)};
}

}  // namespace

BranchNameCheck branch_name_from_text(std::string_view text) {
    std::string name;
    for (std::string_view word : base::split_unicode_space(text)) {
        if (word.empty()) continue;
        if (!name.empty()) name += '-';
        name += word;
    }
    // Text of white space alone is not an error but Empty, the default kind.
    if (name.empty()) return {};
    if (holds_refused_character(name)) return invalid(rule_characters);
    if (contains(name, "..") || contains(name, "@{") || contains(name, "//")) return invalid(rule_sequences);
    // The three starts test the whole name, and "/." tests the later parts, so a/.b is refused
    // just as .b is.
    if (name.starts_with('-') || name.starts_with('/') || name.starts_with('.') || contains(name, "/."))
        return invalid(rule_start);
    // In the same way ".lock/" catches an earlier part: a.lock/b is refused although the name ends
    // well.
    if (name.ends_with('/') || name.ends_with('.') || name.ends_with(".lock") || contains(name, ".lock/"))
        return invalid(rule_end);
    if (name == "HEAD" || name == "@") return invalid(rule_reserved);
    return {.kind = BranchNameCheck::Kind::Valid, .text = std::move(name)};
}

}  // namespace repo
