/*
 * Checks how declarations are found in source text by patterns chosen from the file extension.
 * patterns_for gives the rows for a language, match_line tries them on a single line, and extract
 * runs over a whole text, adding line numbers and dropping matches that are no real symbols. The
 * middle step is therefore looser than the last.
 */
#include <gtest/gtest.h>

#include "documents/symbols.h"

namespace documents::symbols {
namespace {

TEST(SymbolPatterns, are_looked_up_by_the_exact_extension) {
    // The lookup folds no case and knows no aliases; an extension without patterns gives an empty
    // list, not an error.
    for (const char* none : {"CPP", "Py", "H", "cts", "hh", "hxx", "pyi", ""})
        EXPECT_TRUE(patterns_for(none).empty()) << none;
    EXPECT_EQ(patterns_for("kts").size(), 5u);
    EXPECT_EQ(patterns_for("mts").size(), 6u);
    EXPECT_EQ(patterns_for("cjs").size(), 6u);
    EXPECT_EQ(patterns_for("rs").size(), 7u);
    // Compares addresses, not contents: both calls must return a reference to the same list.
    EXPECT_EQ(&patterns_for("rs"), &patterns_for("rs")) << "built once, then shared";
    // A leading dot starts a hidden file's name, not an extension.
    EXPECT_EQ(extension_of(".profile"), "");
    EXPECT_EQ(extension_of("a.tar.gz"), "gz");
}

TEST(SymbolPatterns, name_the_declaration_of_a_line_by_the_first_row_that_matches) {
    struct Case {
        const char* extension;
        const char* line;
        std::optional<LineMatch> match;
    };
    // The order of the rows decides: "pub const fn new" is a fn, not a const. Some patterns need
    // indentation, so "load(id) {" at the left edge is no method. The line "if (ready) {" does
    // match as a method here, because keywords are sorted out only in extract.
    const Case cases[] = {
        {"rs", "pub(super) async fn load(path: &Path) {", LineMatch{"fn", "load"}},
        {"rs", "pub const fn new() -> Self {", LineMatch{"fn", "new"}},
        {"rs", "    const MAX_LEN: usize = 8;", LineMatch{"const", "MAX_LEN"}},
        {"rs", "static COUNT: AtomicUsize = AtomicUsize::new(0);", LineMatch{"const", "COUNT"}},
        {"rs", "const max_len: usize = 8;", std::nullopt},
        {"rs", "impl Foo {", std::nullopt},
        {"rs", "macro_rules! log_line {", LineMatch{"macro", "log_line"}},
        {"rs", "pub unsafe trait Backend {", LineMatch{"trait", "Backend"}},
        {"go", "func (s *Server) Start() error {", LineMatch{"func", "Start"}},
        {"go", "\tfunc render() {", std::nullopt},
        {"go", "type Server struct {", LineMatch{"type", "Server"}},
        {"go", "type (", std::nullopt},
        {"py", "    async def fetch(self):", LineMatch{"def", "fetch"}},
        {"py", "class Parser(Base):", LineMatch{"class", "Parser"}},
        {"c", "static int parse(char *s)", LineMatch{"fn", "parse"}},
        {"c", "int parse(char *s);", std::nullopt},
        {"c", "    return render(x);", std::nullopt},
        {"c", "typedef struct node {", LineMatch{"struct", "node"}},
        {"c", "struct point;", std::nullopt},
        {"cpp", "class Widget : public Base {", LineMatch{"struct", "Widget"}},
        {"cpp", "std::string Widget::name() const {", LineMatch{"fn", "name"}},
        {"js", "export default async function* walk(dir) {", LineMatch{"function", "walk"}},
        {"js", "export const handler = async (req) => {", LineMatch{"const", "handler"}},
        {"js", "export const LIMIT = 5;", std::nullopt},
        {"ts", "  static async load(id) {", LineMatch{"method", "load"}},
        {"ts", "load(id) {", std::nullopt},
        {"ts", "export type Props<T> = {", LineMatch{"type", "Props"}},
        {"ts", "  if (ready) {", LineMatch{"method", "if"}},
        {"kt", "public enum Color {", LineMatch{"class", "Color"}},
        {"kt", "    override fun onCreate(state: Bundle?) {", LineMatch{"fun", "onCreate"}},
        {"java", "    private static void render(int x) {", LineMatch{"method", "render"}},
        {"java", "    void render(int x) {", std::nullopt},
        {"swift", "    mutating func reset() {", LineMatch{"func", "reset"}},
        {"cs", "public record Point(int X, int Y);", LineMatch{"class", "Point"}},
    };
    for (const Case& c : cases) EXPECT_EQ(match_line(patterns_for(c.extension), c.line), c.match) << c.line;
}

TEST(SymbolPatterns, extract_numbers_lines_skips_comments_and_drops_keyword_names) {
    const std::string text = "// fn hidden() {}\npub struct Index {\r\n    if (x) {\n}\nfn main() {\nfn run() {}";
    EXPECT_EQ(extract(text, "rs"), (std::vector<Symbol>{{"Index", "struct", 2}, {"run", "fn", 6}}));
    EXPECT_EQ(extract("  if (ready) {\n  load(id) {\n", "ts"), (std::vector<Symbol>{{"load", "method", 2}}));
    EXPECT_TRUE(extract("anything", "txt").empty());
}

}  // namespace
}  // namespace documents::symbols
