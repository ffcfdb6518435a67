#pragma once

// Commenting lines out and back in, with the comment marks chosen by the
// file's extension or name.

#include <cstddef>
#include <optional>
#include <string_view>

#include "editing/line_commands.h"

namespace editing {

// A line-comment token put in front of each line ("//"), or a pair of tokens
// put around each line ("/*", "*/"). The tokens are static text.
struct CommentSyntax {
    enum class Form { Line, Block };
    Form form = Form::Line;
    std::string_view open;   // the line token, or the block's opening token
    std::string_view close;  // empty for a line token

    static constexpr CommentSyntax line(std::string_view token) { return {Form::Line, token, {}}; }
    static constexpr CommentSyntax block(std::string_view open, std::string_view close) {
        return {Form::Block, open, close};
    }
    friend bool operator==(const CommentSyntax&, const CommentSyntax&) = default;
};

// The syntax for a path, keyed by what follows the last "." of the whole
// path (ASCII case ignored), or by the whole path when it holds no ".". So a
// name without an extension ("Makefile") is known only when given alone: the
// caller hands over the file name, not its folders.
std::optional<CommentSyntax> comment_syntax_for(std::string_view path);

// Comments out the lines that [s, e) touches, or uncomments them when every
// non-blank one is commented already. Blank lines are left as they are.
LineEdit toggle_comment(std::string_view text, std::size_t s, std::size_t e, const CommentSyntax& syntax);

}  // namespace editing
