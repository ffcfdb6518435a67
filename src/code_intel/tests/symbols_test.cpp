/*
 * Checks the line patterns that find definitions in source text, chosen by file extension. Most
 * tests go through found, which runs extract on a string and keeps only name, kind and line, so
 * that results compare with short literals. Lines count from 1 here. The last test reads real
 * files instead and checks which paths are passed over.
 */
#include "code_intel/symbols.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace {

using code_intel::symbols::extract;

// Leaves out the symbol's path, which is the same dummy value for everything that found returns.
struct Found {
    std::string name;
    std::string kind;
    std::uint32_t line;
    friend bool operator==(const Found&, const Found&) = default;
};
// Lets GoogleTest print a readable value on failure. It has to be in the same namespace as Found
// to be picked up by argument lookup.
std::ostream& operator<<(std::ostream& out, const Found& f) { return out << f.kind << " " << f.name << "@" << f.line; }

std::vector<Found> found(std::string_view extension, std::string_view text) {
    std::vector<Found> out;
    for (const auto& s : extract(std::make_shared<const std::string>("f"), extension, text)) {
        out.push_back({s.name, s.kind, s.line});
    }
    return out;
}

TEST(Symbols, every_pattern_of_every_group_finds_its_definitions) {
    struct Case {
        const char* extension;
        const char* line;
        const char* kind;  // "" for none
        const char* name;
    };
    // The rows with an empty kind mark the limits of the patterns. In C, "int area(int w);" is
    // only a declaration and gives nothing, while a parameter list still open at the end of the
    // line counts as a definition. Indentation matters too: an indented Go func is not found, and
    // a TypeScript method is found only when indented. A Rust const needs an upper-case name, and
    // a JavaScript const counts when it holds a function but not when it holds 5. The names main
    // in Rust and constructor in JavaScript are left out.
    const Case cases[] = {
        {"cpp", "struct Point {", "struct", "Point"},
        {"h", "typedef enum Color", "struct", "Color"},
        {"c", "static int area(int w,", "fn", "area"},
        {"c", "int area(int w);", "", ""},
        {"go", "func (s *Server) Serve(x int) {", "func", "Serve"},
        {"go", "type Server struct {", "type", "Server"},
        {"kt", "data class User(val id: Int)", "class", "User"},
        {"kt", "override suspend fun <T> List.load() {", "fun", "load"},
        {"swift", "public static func make() {", "func", "make"},
        {"swift", "public struct Size {", "struct", "Size"},
        {"java", "    public static void run(String[] args) {", "method", "run"},
        {"rs", "pub(crate) async fn fetch() {", "fn", "fetch"},
        {"rs", "pub struct Grid {", "struct", "Grid"},
        {"rs", "enum Cell {", "enum", "Cell"},
        {"rs", "pub unsafe trait Shape {", "trait", "Shape"},
        {"rs", "type Alias = u8;", "type", "Alias"},
        {"rs", "pub static MAX_SIZE: usize = 3;", "const", "MAX_SIZE"},
        {"rs", "const lower: u8 = 3;", "", ""},
        {"rs", "macro_rules! square {", "macro", "square"},
        {"rs", "fn main() {", "", ""},
        {"py", "    async def load(self):", "def", "load"},
        {"py", "class Model(Base):", "class", "Model"},
        {"ts", "export default async function* $gen() {", "function", "$gen"},
        {"ts", "export abstract class Shape {", "class", "Shape"},
        {"ts", "export interface Props {", "interface", "Props"},
        {"ts", "type Pair<T> = [T, T];", "type", "Pair"},
        {"ts", "export const add = (a: number) => a;", "const", "add"},
        {"ts", "  private async load(id: string): Promise<void> {", "method", "load"},
        {"js", "  constructor(x) {", "", ""},
        {"py", "def caf\xC3\xA9():", "def", "caf\xC3\xA9"},
        {"rs", "pub(super) async fn load(path: &Path) {", "fn", "load"},
        // A keyword name gives no symbol, whichever row matched.
        {"rs", "pub const fn new() -> Self {", "", ""},
        {"rs", "    const MAX_LEN: usize = 8;", "const", "MAX_LEN"},
        {"rs", "impl Foo {", "", ""},
        {"go", "\tfunc render() {", "", ""},
        {"go", "type (", "", ""},
        {"c", "    return render(x);", "", ""},
        {"c", "typedef struct node {", "struct", "node"},
        {"c", "struct point;", "", ""},
        {"cpp", "class Widget : public Base {", "struct", "Widget"},
        {"cpp", "std::string Widget::name() const {", "fn", "name"},
        {"js", "export const handler = async (req) => {", "const", "handler"},
        {"js", "export const LIMIT = 5;", "", ""},
        {"ts", "  static async load(id) {", "method", "load"},
        {"ts", "load(id) {", "", ""},
        {"ts", "  if (ready) {", "", ""},
        {"kt", "public enum Color {", "class", "Color"},
        {"java", "    void render(int x) {", "", ""},
        {"swift", "    mutating func reset() {", "func", "reset"},
        {"cs", "public record Point(int X, int Y);", "class", "Point"},
        // The extension is compared exactly.
        {"kts", "fun x() {", "fun", "x"},
        {"mts", "function y() {", "function", "y"},
        {"cjs", "function y() {", "function", "y"},
        {"CPP", "int f(int a) {", "", ""},
        {"hh", "int f(int a) {", "", ""},
        {"pyi", "def f():", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + ": " + c.line);
        auto symbols = found(c.extension, c.line);
        if (!*c.kind) {
            // front() runs only if the check fails, which means the list has an element.
            EXPECT_TRUE(symbols.empty()) << symbols.front();
            continue;
        }
        ASSERT_EQ(symbols.size(), 1u);
        // The text is a single line, so the expected line number is 1.
        EXPECT_EQ(symbols[0], (Found{c.name, c.kind, 1}));
    }
}

TEST(Symbols, comments_are_skipped_and_lines_keep_their_numbers) {
    const char* text = "// fn hidden() {}\n  * fn star() {}\n# fn hash() {}\nfn shown() {}\n";
    EXPECT_EQ(found("rs", text), (std::vector<Found>{{"shown", "fn", 4}}));
    // A carriage return before the newline must neither add a line nor end up in a name.
    const char* windows = "// x\r\nfn shown() {}\r\nstruct S {}\r\n";
    EXPECT_EQ(found("rs", windows), (std::vector<Found>{{"shown", "fn", 2}, {"S", "struct", 3}}));
}

TEST(Symbols, the_earlier_pattern_decides_a_line_and_unknown_extensions_find_nothing) {
    // Both the class and the method pattern would match; the class comes first.
    EXPECT_EQ(found("java", "public static class Inner {"), (std::vector<Found>{{"Inner", "class", 1}}));
    // The extension has to match in case: RS finds nothing, although rs would find x in the same
    // text.
    EXPECT_TRUE(found("RS", "fn x() {}").empty());
    EXPECT_TRUE(found("", "fn x() {}").empty());
    // A leading dot starts a hidden file's name, not an extension. The case of a real extension is
    // kept, so b.RS gives an extension that extract does not know.
    EXPECT_EQ(code_intel::symbols::extension_of("a/.gitignore"), "");
    EXPECT_EQ(code_intel::symbols::extension_of("a/b.RS"), "RS");
}

TEST(Symbols, the_files_of_display_paths_give_symbols_from_the_first_four_thousand) {
    qm_test::TempDir root;
    root.write("a.py", "def first():\n");
    // The definition is on the first line, so its absence from the result shows that a file this
    // large is skipped whole, not read up to a limit. The padding alone is one byte over 256 KiB.
    root.write("big.py", "def big():\n" + std::string(262'145, ' '));
    // The file: small and valid, so only its place in the list can keep it out.
    root.write("late.py", "def late():\n");
    // A pipe named like a source file is passed over, never waited on.
    ASSERT_EQ(::mkfifo((root.path() / "pipe.py").c_str(), 0600), 0);
    // missing.py and notes.txt are not created, so a path without a file must be passed over
    // without ending the run.
    std::vector<std::string> paths = {"a.py", "big.py", "pipe.py", "missing.py", "notes.txt"};
    // Five paths come before these 4,000, which makes late.py number 4,006, beyond the first four
    // thousand. Paths that give no symbols use up the limit as well.
    for (int i = 0; i < 4'000; ++i) paths.push_back("x" + std::to_string(i) + ".txt");
    paths.push_back("late.py");
    std::vector<files::WorkspaceRoot> roots = {{"app", root.path()}};
    auto symbols = code_intel::symbols::symbols_of_files(roots, paths);
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0].name, "first");
    // The symbol carries the path as it was listed, not the full path under the temporary
    // directory.
    EXPECT_EQ(*symbols[0].path, "a.py");
}

}  // namespace
