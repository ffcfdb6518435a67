#pragma once

// Which preview a file gets, chosen from its name alone: the file is never
// opened here, and whether its bytes are really text is the view's question.

#include <cstdint>
#include <functional>
#include <string_view>

namespace preview {

// In this order: the thirteen kinds from Markdown to Notebook are text with a
// rendering, Other has no preview of its own, and the kinds from Image on are
// shown by their preview only. Callers rely on the order.
enum class Kind : std::uint8_t {
    Markdown,
    Mermaid,
    Svg,
    Json,
    JsonLines,
    Yaml,
    Toml,
    Table,
    Html,
    Diff,
    Env,
    Log,
    Notebook,
    Other,
    Image,
    Audio,
    Video,
    Pdf,
    Sqlite,
    Spreadsheet,
    Archive,
    Font,
};

enum class Delimiter : std::uint8_t { Comma, Tab };

// A kind, with the delimiter of a table (kept at Comma for every other kind,
// so that two kinds compare and hash equal exactly when they are the same).
struct PreviewKind {
    Kind kind = Kind::Other;
    Delimiter delimiter = Delimiter::Comma;

    constexpr PreviewKind() = default;
    constexpr PreviewKind(Kind k) : kind(k) {}  // NOLINT: a kind converts freely
    static constexpr PreviewKind table(Delimiter d) {
        PreviewKind out(Kind::Table);
        out.delimiter = d;
        return out;
    }
    constexpr bool is_text_format() const { return kind < Kind::Other; }
    constexpr bool is_binary_format() const { return kind > Kind::Other; }
    friend constexpr bool operator==(PreviewKind, PreviewKind) = default;
};

// The kind of a path's file name; Other when nothing matches or the path
// names no file ("a/..", "/", ""). Only "/" separates folders.
PreviewKind kind_for_path(std::string_view path);

}  // namespace preview

template <>
struct std::hash<preview::PreviewKind> {
    std::size_t operator()(preview::PreviewKind k) const noexcept {
        return static_cast<std::size_t>(k.kind) * 2 + static_cast<std::size_t>(k.delimiter);
    }
};
