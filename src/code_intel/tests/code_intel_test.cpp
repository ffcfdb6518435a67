/*
 * Checks how a cursor position turns into definition links: a name is cut out of the text, then
 * looked up in the open text and in the project index, which also answers when a language server
 * returns no links. Tree is the shared setup, a temporary project with its index, and it shortens
 * links to "file:line" strings for comparison. Lines passed to a lookup count from 1, while lines
 * inside links count from 0.
 */
#include "code_intel/code_intel.h"

#include <gtest/gtest.h>

#include "fake_server/fake_server.h"
#include "lsp/manager.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;

TEST(WordAt, finds_the_name_around_the_offset_on_its_line) {
    struct Case {
        const char* text;
        std::size_t offset;
        const char* word;  // "" for none
    };
    // An offset may touch a name from either side: 3 in "foo(bar)" is the parenthesis and still
    // gives foo. In "a  b", offset 2 has a space on both sides, so there is no word. An offset
    // past the end, such as 99 in "tail", acts like the end, and "3d" gives nothing because it
    // starts with a digit.
    const Case cases[] = {
        {"name(x)", 0, "name"},
        {"call(name)", 10, ""},
        {"x = name", 8, "name"},
        {"foo(bar)", 3, "foo"},
        {"a x_1 b", 3, "x_1"},
        {"a-b", 2, "b"},
        {"caf\xC3\xA9s ok", 2, "caf\xC3\xA9s"},
        {"3d", 1, ""},
        {"a  b", 2, ""},
        {"one\ntwo", 4, "two"},
        {"one\ntwo", 3, "one"},
        {"tail", 99, "tail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.offset));
        auto word = code_intel::word_at(c.text, c.offset);
        if (!*c.word) {
            // The message is evaluated only when the check fails, so an empty word is not
            // dereferenced here.
            EXPECT_FALSE(word) << word->name;
        } else {
            ASSERT_TRUE(word);
            EXPECT_EQ(word->name, c.word);
        }
    }
}

struct Tree {
    Tree() {
        root.write("lib.py", "def helper():\n    pass\n");
        for (int i = 0; i < 12; ++i) root.write("more/m" + std::to_string(i) + ".py", "\n\ndef shared():\n");
        index = code_intel::CodeIndex::for_root(root.path());
    }
    // main.py is not written to disk, so a link into it can only come from the text passed in.
    code_intel::IndexLookup lookup(std::string text, const char* word, std::uint32_t line) {
        return {std::move(text), root.path() / "main.py", root.path(), word, Json::object(), line, index};
    }
    std::vector<std::string> targets(const std::vector<Json>& links) {
        std::vector<std::string> out;
        for (const auto& link : links) {
            auto path = lsp::uri_to_path(link["targetUri"].get<std::string>());
            out.push_back(path->filename().string() + ":" +
                          std::to_string(link["targetRange"]["start"]["line"].get<int>()));
        }
        return out;
    }
    // Declared before index, so the tree drops its hold on the index before the directory object
    // is destroyed.
    qm_test::TempDir root;
    std::shared_ptr<code_intel::CodeIndex> index;
};

TEST(IndexDefinitions, answers_from_the_unsaved_text_first_then_from_the_index) {
    Tree t;
    // The cursor on the definition itself, and nothing else defines it.
    EXPECT_TRUE(code_intel::index_definitions(t.lookup("def lonely():\n", "lonely", 1)).empty());
    // Unsaved edits moved the definition to line 3.
    EXPECT_EQ(t.targets(code_intel::index_definitions(t.lookup("x\nhelper()\ndef helper():\n", "helper", 2))),
              (std::vector<std::string>{"main.py:2", "lib.py:0"}));
    auto many = code_intel::index_definitions(t.lookup("shared()\n", "shared", 1));
    EXPECT_EQ(many.size(), 10u);
    EXPECT_EQ(t.targets(many).front(), "m0.py:2");
    // A document outside the root: its own first, then everything indexed.
    auto outside = t.lookup("def helper():\nhelper()\n", "helper", 2);
    outside.path = "/elsewhere/main.py";
    EXPECT_EQ(t.targets(code_intel::index_definitions(outside)), (std::vector<std::string>{"main.py:0", "lib.py:0"}));
}

TEST(CodeIntelProvider, falls_back_to_the_index_when_the_server_names_nothing) {
    Tree t;
    runtime::TestApp app;
    lsp_test::FakeServer server(
        Json::array({Json{{"serve", Json{{"answers", Json{{"textDocument/definition", Json::array()}}}}}}}));
    lsp::ManagerOptions options;
    // Whatever program name is asked for, the fake server is given. The lambda holds server by
    // reference, so server has to outlive its use.
    options.find_program = [&](std::string_view) { return std::optional<std::filesystem::path>(server.program()); };
    options.environment = [] { return platform::current_environment(); };
    auto manager = app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(t.root.path(), options); });
    auto path = t.root.path() / "main.py";
    auto text = std::make_shared<const std::string>("helper()\n");
    manager.update(app, [&](auto& m, auto& cx) { m.did_open(cx, path, *text); });

    code_intel::CodeIntelProvider provider(t.root.path(), path, lsp::LspProvider(path, manager.downgrade()), t.index);
    auto links = app.block_on(provider.definitions(app, text, 2));
    ASSERT_TRUE(links && *links);
    // The server replied with an empty array, so this link comes from the index.
    EXPECT_EQ(t.targets(**links), std::vector<std::string>{"lib.py:0"});
    EXPECT_EQ((**links)[0]["originSelectionRange"]["end"]["character"], 6);
    EXPECT_EQ(server.methods().back(), "textDocument/definition");

    app.block_on(code_intel::warm_up(app, t.index));
    code_intel::CodeIntelProvider no_server(t.root.path(), path, std::nullopt, t.index);
    // Offset 1 lies between two spaces, so there is no name to look up. The result is then present
    // with an empty list, not absent.
    auto on_space = app.block_on(no_server.definitions(app, std::make_shared<const std::string>("  "), 1));
    ASSERT_TRUE(on_space && *on_space);
    EXPECT_TRUE((*on_space)->empty());
}

}  // namespace
