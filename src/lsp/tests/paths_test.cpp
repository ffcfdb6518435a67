/*
 * Checks how a file's path is turned into a URI and back, when two spellings count as one file,
 * and how a path leads to a server. The lookup tests pass in their own program finder, so results
 * depend on the built-in table and not on what the machine has installed.
 */
#include "lsp/paths.h"

#include <gtest/gtest.h>

#include "lsp/server_table.h"

namespace {

TEST(FileUri, paths_become_uris_and_come_back) {
    struct Case {
        const char* path;
        const char* uri;
        const char* back;
    };
    // Escaping works on bytes, so a name that is not valid UTF-8 also survives the round trip. A
    // "%" in a name must become %25, or decoding would take it for an escape. The empty path is
    // the one that does not come back as itself: it returns as "/".
    const Case cases[] = {
        {"/home/a b/x.rs", "file:///home/a%20b/x.rs", "/home/a b/x.rs"},
        {"/C:/x", "file:///C:/x", "/C:/x"},
        {"/caf\xC3\xA9/#?%.c", "file:///caf%C3%A9/%23%3F%25.c", "/caf\xC3\xA9/#?%.c"},
        {"/odd\\name", "file:///odd%5Cname", "/odd\\name"},
        {"/raw\xFF\xFE"
         "bytes",
         "file:///raw%FF%FEbytes",
         "/raw\xFF\xFE"
         "bytes"},
        {"", "file:///", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto uri = lsp::file_uri(c.path);
        ASSERT_TRUE(uri);
        EXPECT_EQ(*uri, c.uri);
        auto back = lsp::uri_to_path(*uri);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->string(), c.back);
    }
}

TEST(FileUri, only_file_uris_give_paths_and_escapes_decode_as_written) {
    // The scheme is matched in lower case only.
    EXPECT_FALSE(lsp::uri_to_path("FILE:///x"));
    EXPECT_FALSE(lsp::uri_to_path("untitled:1"));
    // A host is not dropped: it becomes the first part of a path without a leading slash.
    EXPECT_EQ(lsp::uri_to_path("file://server/share/f.rs")->string(), "server/share/f.rs");
    // Both %4a and %4A are "J". A "%" without two hex digits after it stays as it is, also at the
    // end of the text.
    EXPECT_EQ(lsp::uri_to_path("file:///%4a%4A%zz%+4%4")->string(), "/JJ%zz%+4%4");
    EXPECT_EQ(lsp::uri_to_path("file:///bad%FFbyte")->string(),
              "/bad\xFF"
              "byte");
}

TEST(PathKey, spellings_of_one_file_share_a_key) {
    EXPECT_TRUE(lsp::same_path("/a/b.rs", "/a//b.rs"));
    EXPECT_TRUE(lsp::same_path("/a/b.rs", "/a/./b.rs"));
    // A backslash is a byte of the name: "a\\b.rs" in "/" is another file.
    EXPECT_FALSE(lsp::same_path("/a\\b.rs", "/a/b.rs"));
    // A relative path is not resolved against the root.
    EXPECT_FALSE(lsp::same_path("/a/b.rs", "a/b.rs"));
}

TEST(ServerLookup, extensions_choose_rows_and_language_ids) {
    struct Case {
        const char* path;
        const char* extension;
        const char* server;  // "" for none
        const char* language;
    };
    // A leading dot or a trailing one gives no extension, a backslash does not separate folders,
    // and upper case is folded, so X.TS is "ts".
    const Case cases[] = {
        {"/p/Makefile", "", "", ""},
        {"/p/.bashrc", "", "", ""},
        {"/p/x.", "", "", ""},
        {"/p/a.d\\x", "d\\x", "", ""},
        {"/p/X.TS", "ts", "TypeScript", "typescript"},
        {"/p/a.tsx", "tsx", "TypeScript", "typescriptreact"},
        {"/p/a.js", "js", "TypeScript", "javascript"},
        {"/p/a.h", "h", "clangd", "cpp"},
        {"/p/a.c", "c", "clangd", "c"},
        {"/p/a.mm", "mm", "clangd", "objective-cpp"},
        {"/p/a.scss", "scss", "CSS", "scss"},
        {"/p/a.json", "json", "JSON", "json"},
    };
    auto everything = [](std::string_view name) {
        return std::optional<std::filesystem::path>("/bin/" + std::string(name));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lsp::path_extension(c.path), c.extension);
        auto found = lsp::find_server(c.path, everything);
        if (!*c.server) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->row->name, c.server);
        EXPECT_EQ(lsp::language_id(c.path, *found->row), c.language);
    }
}

TEST(ServerLookup, a_missing_program_passes_the_file_to_the_next_row) {
    // Rows for Python whose program is missing are skipped until the one run by pylsp.
    auto only_pylsp = [](std::string_view name) -> std::optional<std::filesystem::path> {
        if (name == "pylsp") return "/usr/bin/pylsp";
        return std::nullopt;
    };
    auto found = lsp::find_server("/p/a.py", only_pylsp);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->row->name, "Python LSP");
    EXPECT_EQ(found->program, "/usr/bin/pylsp");
    EXPECT_FALSE(lsp::find_server("/p/a.py", [](std::string_view) { return std::optional<std::filesystem::path>(); }));
}

TEST(ServerTable, holds_twenty_rows_and_runs_only_package_tool_hints) {
    EXPECT_EQ(lsp::server_table().size(), 20u);
    auto hint = [](std::string_view text) {
        lsp::ServerRow row;
        row.install_hint = text;
        return lsp::install_command(row);
    };
    // The tool must open the hint; "npm" further in does not count. A bracketed remark after the
    // command is cut off along with the blanks before it.
    EXPECT_EQ(hint("npm install -g pyright"), "npm install -g pyright");
    EXPECT_EQ(hint("rustup component add rust-analyzer"), "rustup component add rust-analyzer");
    EXPECT_FALSE(hint("brew install zls"));
    EXPECT_FALSE(hint("brew install x (npm works too)"));
    EXPECT_FALSE(hint("Install jdtls"));
    EXPECT_FALSE(hint("apt install clangd"));
    EXPECT_EQ(hint("npm i -g x  (or use yarn)"), "npm i -g x");
}

}  // namespace
