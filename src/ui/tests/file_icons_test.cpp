/*
 * Checks the lookups that give a file name its picture, its styled icon and colour, and a folder
 * name its picture. Every file case goes through both file lookups, because they know different
 * names: `scan.tiff` has a picture but only the plain `file` style, while `app.apk` has a style
 * but no picture. The cases also cover directories before the name, with either kind of slash, and
 * names in mixed case.
 */
#include "ui/file_icons.h"

#include <gtest/gtest.h>

namespace {

struct Expected {
    const char* name;
    const char* picture;  // nullptr: none
    const char* icon;
    QRgb color;
};

TEST(FileIcons, pictures_and_styles_by_name) {
    // The colour that comes with the plain `file` icon. Some known kinds, such as `file-cog`, use
    // the same value, so the icon name is what tells them apart.
    constexpr QRgb fallback = 0x8b93a1;
    const Expected cases[] = {
        {"Makefile", "makefile", "file-terminal", 0x6e9f52},
        {"MAKEFILE", "makefile", "file-terminal", 0x6e9f52},
        {"src/Makefile", "makefile", "file-terminal", 0x6e9f52},
        {"C:\\work\\app\\Cargo.toml", "rust", "file-cog", 0x8b93a1},
        {"LICENSE", "license", "file-text", 0xc9a227},
        {"LICENSE-MIT", "license", "file", fallback},
        {"COPYING", "license", "file", fallback},
        {"README.md", "readme", "file-text", 0x519aba},
        {"tsconfig.json", "tsconfig", "braces", 0xcbcb41},
        {"tsconfig.build.json", "tsconfig", "braces", 0xcbcb41},
        {"tsconfig.yaml", "yaml", "file-cog", 0x8b93a1},
        {"package.json", "npm", "braces", 0xcbcb41},
        {"Cargo.lock", "rust", "file-lock", 0x8b93a1},
        {".env", "settings", "file-cog", 0x8b93a1},
        {".env.local", "settings", "file", fallback},
        {"vite.config.ts", "vite", "file-code", 0x3178c6},
        {"vite.config", nullptr, "file", fallback},
        {"Dockerfile", "docker", "container", 0x2496ed},
        {"Dockerfile.dev", nullptr, "file", fallback},
        {"photo.JPEG", "image", "file-image", 0xa074c4},
        {"scan.tiff", "image", "file", fallback},
        {"a.m", "c", "file", fallback},
        {"x.mm", "cpp", "file", fallback},
        {"src/", nullptr, "file", fallback},
        {"app.apk", nullptr, "file-archive", 0xb08850},
        {"bun.lockb", nullptr, "file-lock", 0x8b93a1},
        {"\xC3\x89T\xC3\x89.PY", "python", "file-code", 0x4b8bbe},
        {"noextension", nullptr, "file", fallback},
    };
    for (const auto& c : cases) {
        auto picture = ui::file_icon_for_name(c.name);
        if (c.picture)
            EXPECT_EQ(picture, std::optional<std::string_view>(c.picture)) << c.name;
        else
            EXPECT_EQ(picture, std::nullopt) << c.name;
        auto style = ui::file_icon_style(c.name);
        EXPECT_EQ(style.icon, c.icon) << c.name;
        // A QColor made from a QRgb ignores the alpha byte and is opaque, so the table can leave
        // that byte out.
        EXPECT_EQ(style.color, QColor(c.color)) << c.name;
    }
}

// Only the part after the last slash counts, and it must match as a whole: `work/src` gives
// `folder-src`, `docs2` is not `docs`, and `src/` leaves an empty name, which gets the plain
// `folder`.
TEST(FileIcons, folders_match_whole_names_in_any_case) {
    struct Case {
        const char* name;
        const char* picture;
    } cases[] = {
        {"Docs", "folder-docs"},      {"DOCS", "folder-docs"},
        {"docs2", "folder"},          {"Node_Modules", "folder-node"},
        {"work/src", "folder-src"},   {"__tests__", "folder-test"},
        {"src/", "folder"},           {"", "folder"},
        {".github", "folder-github"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::folder_icon_for_name(c.name), c.picture) << c.name;
}

}  // namespace
