// The flexbox engine against a browser: random trees of the style subset the
// views use, laid out by the engine and by headless Chromium from one page
// that holds them all, compared box for box.

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui/layout.h"
#include "platform/process.h"
#include "test_support/temp_dir.h"

namespace gui::tests {
namespace {

using namespace std::chrono_literals;

// The least share of trees on which the engine and the browser agree box
// for box. Raise it as the engine gets better; never lower it to let a
// change pass.
constexpr int tree_count = 300;
// 300 random trees plus the two from reduced_trees make 302, so every tree has to agree for the
// test to pass. Adding trees to either source means raising this number as well.
constexpr int least_agreeing = 302;
// In CSS pixels, applied to x, y, width and height separately. A box at x 10.5 matches one at 10,
// while one at 10.6 does not.
constexpr double tolerance = 0.5;

// splitmix64: the same numbers on every platform and library, unlike the
// standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        // The state moves by a fixed odd step and the lines below only mix a copy of it, so the
        // whole sequence follows from the seed. The unsigned arithmetic wraps by definition.
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // In [lo, hi].
    int between(int lo, int hi) { return lo + int(next() % std::uint64_t(hi - lo + 1)); }
    // Draws one number whatever the outcome. A percent of 0 never holds and 100 always does, since
    // the draw runs from 0 to 99.
    bool chance(int percent) { return between(0, 99) < percent; }
    template <class T>
    const T& pick(std::initializer_list<T> options) {
        // The list must not be empty, or between would divide by zero. The reference points into
        // the caller's braced list, which dies at the end of the calling expression, so callers
        // copy the value at once.
        return options.begin()[between(0, int(options.size()) - 1)];
    }

private:
    std::uint64_t m_state;
};

// A leaf of fixed content, as an unwrapped text or an icon is: it reads no
// room and follows nothing.
class FixedContent final : public LeafMeasure {
public:
    explicit FixedContent(QSizeF size) : m_size(size) {}
    QSizeF measure(std::optional<float>, std::optional<float>, AvailableSpace, AvailableSpace) override {
        return m_size;
    }
    // These three answers hold because measure ignores all its arguments and returns the same size
    // each time. If measure ever came to depend on a given width, height or room, they would have
    // to change with it.
    bool reads_height_room() const override { return false; }
    bool width_follows_height() const override { return false; }
    bool height_follows_width() const override { return false; }

private:
    QSizeF m_size;
};

// Children are indices into Tree::boxes rather than pointers, so they stay valid while the vector
// grows. A box with neither content nor children is an empty leaf.
struct TreeBox {
    Style style;
    std::optional<QSizeF> content;  // a leaf of fixed content
    std::vector<std::size_t> children;
};

// Boxes in pre-order, the root first.
struct Tree {
    std::vector<TreeBox> boxes;
    QSizeF viewport;
};

// Seven times in ten a whole number of pixels from 0 to max_px, otherwise a quarter, half, three
// quarters or all of the parent's size.
Length random_size(Random& r, int max_px) {
    if (r.chance(70)) return px(float(r.between(0, max_px)));
    return fraction(r.pick({0.25f, 0.5f, 0.75f, 1.0f}));
}

// Baseline is never drawn here, although css_align can write it.
Align random_align(Random& r) { return r.pick({Align::Start, Align::End, Align::Center, Align::Stretch}); }

// Each chance, pick and between takes the next number from r. Adding, removing or reordering a
// draw therefore changes the rest of the tree for a given seed, and with it which trees the test
// compares.
void random_box_style(Random& r, Style& s, bool root) {
    s.direction = r.chance(50) ? FlexDirection::Row : FlexDirection::Column;
    if (r.chance(15)) s.wrap = FlexWrap::Wrap;
    if (r.chance(30))
        s.justify = r.pick({Justify::Start, Justify::End, Justify::Center, Justify::SpaceBetween, Justify::SpaceAround,
                            Justify::SpaceEvenly});
    if (r.chance(30)) s.align_items = random_align(r);
    if (r.chance(15)) {
        s.row_gap = px(float(r.between(0, 15)));
        // Half the time both gaps are equal, otherwise the column gap gets a draw of its own.
        s.column_gap = r.chance(50) ? s.row_gap : px(float(r.between(0, 15)));
    }
    if (r.chance(20)) {
        auto side = [&] { return px(float(r.between(0, 15))); };
        s.padding = {side(), side(), side(), side()};
    }
    // The root has no flex parent, so item properties such as grow, margin and inset would mean
    // nothing on it. Its width and height are set by random_tree.
    if (root) return;
    if (r.chance(10)) {
        s.position = Position::Absolute;
        // Each side is drawn on its own, so an absolute box may have both opposite sides set, one
        // of them, or none. With none, its place comes from where the flex container would put it.
        auto inset = [&](Length& l) {
            if (r.chance(40)) l = px(float(r.between(-10, 50)));
        };
        inset(s.inset.top);
        inset(s.inset.right);
        inset(s.inset.bottom);
        inset(s.inset.left);
    }
    if (r.chance(40)) s.grow = float(r.pick({0, 1, 2}));
    if (r.chance(30)) s.shrink = float(r.pick({0, 1, 2}));
    if (r.chance(50)) {
        // The fractions include 0 %, which is a different case from a basis of 0 px when the
        // container's size is not definite.
        s.basis = r.chance(40) ? px(float(r.between(0, 300))) : fraction(r.pick({0.0f, 0.25f, 0.5f, 1.0f}));
    }
    if (r.chance(40)) s.width = random_size(r, 300);
    if (r.chance(40)) s.height = random_size(r, 300);
    // The limits are drawn independently, so a minimum can exceed its maximum, for instance 200 px
    // against 50 px. CSS lets the minimum win, and the engine is held to the same.
    if (r.chance(10)) s.min_width = random_size(r, 250);
    if (r.chance(10)) s.max_width = random_size(r, 250);
    if (r.chance(10)) s.min_height = random_size(r, 250);
    if (r.chance(10)) s.max_height = random_size(r, 250);
    if (r.chance(15)) s.align_self = random_align(r);
    if (r.chance(25)) {
        // Sides may be negative, which pulls neighbours over each other or lets a box stick out of
        // its parent.
        auto side = [&] { return r.chance(50) ? px(0) : px(float(r.between(-10, 20))); };
        s.margin = {side(), side(), side(), side()};
    }
}

// Takes the parent as an index, because emplace_back below may move the boxes and leave a
// reference dangling. Each child is appended before its own subtree is grown, which gives the
// pre-order that engine_boxes relies on.
void grow_tree(Random& r, Tree& tree, std::size_t at, int depth) {
    // The root has 1 to 4 children, the next two levels 0 to 3, and boxes at depth 3 have none.
    // The largest tree is thus 1 + 4 + 12 + 36 = 53 boxes.
    const int most = depth == 0 ? 4 : depth < 3 ? 3 : 0;
    const int count = r.between(depth == 0 ? 1 : 0, most);
    if (count == 0) {
        // Six childless boxes in ten get fixed content, the rest stay empty and are sized by their
        // style alone. Content may be 0 wide or high.
        if (r.chance(60)) tree.boxes[at].content = QSizeF(r.between(0, 120), r.between(0, 120));
        return;
    }
    for (int i = 0; i < count; ++i) {
        const std::size_t child = tree.boxes.size();
        tree.boxes.emplace_back();
        random_box_style(r, tree.boxes.back().style, false);
        tree.boxes[at].children.push_back(child);
        grow_tree(r, tree, child, depth + 1);
    }
}

Tree random_tree(std::uint64_t seed) {
    Random r(seed);
    Tree tree;
    tree.viewport = QSizeF(r.between(100, 700), r.between(100, 700));
    tree.boxes.emplace_back();
    // This reference is good only until grow_tree appends more boxes, so the root's style has to
    // be finished before that call.
    Style& root = tree.boxes[0].style;
    random_box_style(r, root, true);
    // The root fills the viewport exactly, giving percentages below it a definite size to resolve
    // against.
    root.width = px(float(tree.viewport.width()));
    root.height = px(float(tree.viewport.height()));
    grow_tree(r, tree, 0, 0);
    return tree;
}

// Trees the random ones once found the engine wrong on, reduced.
std::vector<Tree> reduced_trees() {
    std::vector<Tree> trees;
    // The style applies to the box around the content, so a leaf can have a height of its own that
    // differs from its content's, as the 28 high one with a height of 181 px below.
    auto leaf = [](float w, float h, Style style = {}) { return TreeBox{style, QSizeF(w, h), {}}; };
    {
        // A wrapping column inside a row item: the row is as wide as the
        // columns the wrap lays out.
        Tree t;
        t.viewport = QSizeF(649, 251);
        Style root;
        root.direction = FlexDirection::Column;
        root.wrap = FlexWrap::Wrap;
        root.width = px(649);
        root.height = px(251);
        Style row;
        row.basis = px(0);
        Style wrap;
        wrap.direction = FlexDirection::Column;
        wrap.wrap = FlexWrap::Wrap;
        wrap.height = fraction(0.25f);
        wrap.margin = {px(2), px(5), px(12), px(6)};
        Style tall;
        tall.height = px(181);
        // The numbers in braces are positions in this very list: the root 0 holds 1 and 5, the row
        // 1 holds 2, and the wrapping column 2 holds 3 and 4. Keep a parent ahead of its children
        // when editing.
        t.boxes = {TreeBox{root, std::nullopt, {1, 5}},
                   TreeBox{row, std::nullopt, {2}},
                   TreeBox{wrap, std::nullopt, {3, 4}},
                   leaf(14, 35),
                   leaf(71, 28, tall),
                   leaf(8, 22)};
        trees.push_back(std::move(t));
    }
    {
        // A column of content width holding a wrapping column with a
        // percentage item: one column wide, the second sticking out.
        Tree t;
        t.viewport = QSizeF(711, 344);
        Style root;
        root.width = px(711);
        root.height = px(344);
        Style column;
        column.direction = FlexDirection::Column;
        column.shrink = 1;
        column.height = px(89);
        column.row_gap = column.column_gap = px(6);
        Style wrap;
        wrap.direction = FlexDirection::Column;
        wrap.wrap = FlexWrap::Wrap;
        Style whole;
        whole.basis = fraction(1);
        t.boxes = {TreeBox{root, std::nullopt, {1}}, TreeBox{column, std::nullopt, {2}},
                   TreeBox{wrap, std::nullopt, {3, 4}}, leaf(8, 19, whole), leaf(119, 30)};
        trees.push_back(std::move(t));
    }
    return trees;
}

std::string css_length(const Length& l, const char* auto_word = "auto") {
    switch (l.unit) {
        case Length::Unit::Auto:
            return auto_word;
        case Length::Unit::Px:
            return fmt::format("{}px", l.value);
        case Length::Unit::Rem:
            return fmt::format("{}rem", l.value);
        case Length::Unit::Fraction:
            // Fractions are stored as parts of one, so 0.25 becomes 25%.
            return fmt::format("{}%", l.value * 100);
    }
    return auto_word;
}

std::string css_align(Align a) {
    // There is no default case, so compilers that check switches over enums can point out an
    // enumerator added later. Stretch leaves the switch for the final return, which also gives the
    // function a value on every path.
    switch (a) {
        case Align::Start:
            return "flex-start";
        case Align::End:
            return "flex-end";
        case Align::Center:
            return "center";
        case Align::Baseline:
            return "baseline";
        case Align::Stretch:
            break;
    }
    return "stretch";
}

std::string css_justify(Justify j) {
    switch (j) {
        case Justify::Start:
            break;
        case Justify::End:
            return "flex-end";
        case Justify::Center:
            return "center";
        case Justify::SpaceBetween:
            return "space-between";
        case Justify::SpaceAround:
            return "space-around";
        case Justify::SpaceEvenly:
            return "space-evenly";
    }
    return "flex-start";
}

// The style as CSS: only what differs from the engine's defaults, which
// are the browser's for a flex container of border-box sizing.
std::string css(const Style& s) {
    std::string out = s.position == Position::Absolute ? "position:absolute;" : "";
    // Auto is what CSS assumes for these properties when they are absent, so an auto length writes
    // nothing.
    auto edge = [&](const char* name, const Length& l) {
        if (!l.is_auto()) out += fmt::format("{}:{};", name, css_length(l));
    };
    edge("top", s.inset.top);
    edge("right", s.inset.right);
    edge("bottom", s.inset.bottom);
    edge("left", s.inset.left);
    if (s.direction == FlexDirection::Column) out += "flex-direction:column;";
    if (s.wrap == FlexWrap::Wrap) out += "flex-wrap:wrap;";
    if (s.justify != Justify::Start) out += "justify-content:" + css_justify(s.justify) + ";";
    if (s.align_items) out += "align-items:" + css_align(*s.align_items) + ";";
    if (s.align_self) out += "align-self:" + css_align(*s.align_self) + ";";
    // The shorthand is written with all three values, because CSS resets the ones left out:
    // "flex:2" alone would turn the basis into 0, whereas a grow of 2 on an otherwise default item
    // must keep shrink 1 and basis auto.
    if (s.grow != 0 || s.shrink != 1 || !s.basis.is_auto())
        out += fmt::format("flex:{} {} {};", s.grow, s.shrink, css_length(s.basis));
    edge("width", s.width);
    edge("height", s.height);
    edge("min-width", s.min_width);
    edge("min-height", s.min_height);
    // CSS has no auto for the maximum sizes. Leaving the property out gives its initial value,
    // none, which means no limit.
    if (!s.max_width.is_auto()) out += "max-width:" + css_length(s.max_width) + ";";
    if (!s.max_height.is_auto()) out += "max-height:" + css_length(s.max_height) + ";";
    auto edges = [&](const char* name, const Edges<Length>& e) {
        if (e != Edges<Length>::all(px(0)))
            out += fmt::format("{}:{} {} {} {};", name, css_length(e.top), css_length(e.right), css_length(e.bottom),
                               css_length(e.left));
    };
    edges("margin", s.margin);
    edges("padding", s.padding);
    if (s.row_gap != px(0)) out += "row-gap:" + css_length(s.row_gap) + ";";
    if (s.column_gap != px(0)) out += "column-gap:" + css_length(s.column_gap) + ";";
    return out;
}

// Writes a box and its subtree in pre-order, tagged with the tree's index and the box's index. The
// page's script prints those two back, and browser_boxes uses them as the key.
void write_html(std::ostream& out, const Tree& tree, std::size_t at, std::size_t tree_index, int depth) {
    const TreeBox& b = tree.boxes[at];
    const std::string indent(std::size_t(depth) * 2, ' ');
    out << indent << "<div class=\"b\" data-t=\"" << tree_index << "\" data-n=\"" << at << "\" style=\"" << css(b.style)
        << "\">";
    // The content is a plain div without class b, so the script does not report it as a box. With
    // flex:none it keeps its size and overflows rather than shrinks, as FixedContent does in the
    // engine.
    if (b.content)
        out << "<div style=\"flex:none;width:" << b.content->width() << "px;height:" << b.content->height()
            << "px\"></div>";
    // Line breaks and indentation only serve the reader of a report. A flex container does not
    // render text that is only white space, so they leave the layout alone.
    if (!b.children.empty()) out << "\n";
    for (std::size_t c : b.children) write_html(out, tree, c, tree_index, depth + 1);
    if (!b.children.empty()) out << indent;
    out << "</div>\n";
}

// Every tree on one page, each root at the top left of a block of its
// viewport's size; the script writes each box's place relative to its
// tree's root into the page, which the browser then prints.
std::string page(const std::vector<Tree>& trees) {
    std::ostringstream out;
    // The position:relative on .b makes each box the containing block of its absolute children.
    // Clipping by .v does not matter to the figures, since getBoundingClientRect reports the
    // unclipped box.
    out << "<!DOCTYPE html>\n<html><head><style>body{margin:0}.v{position:relative;overflow:hidden}"
           ".b{display:flex;box-sizing:border-box;position:relative}</style>"
           "</head><body>\n";
    for (std::size_t t = 0; t < trees.size(); ++t) {
        out << "<div class=\"v\" style=\"width:" << trees[t].viewport.width()
            << "px;height:" << trees[t].viewport.height() << "px\">\n";
        write_html(out, trees[t], 0, t, 1);
        out << "</div>\n";
    }
    // querySelectorAll goes in document order, so box 0 of a tree is stored in roots before any
    // box below it needs it. Subtracting it removes the tree's place on the page: a root at top
    // 500 and a box at 512 give 12.
    out << "<script>\n"
           "var roots = {}, lines = [];\n"
           "document.querySelectorAll('.b').forEach(function (e) {\n"
           "  var r = e.getBoundingClientRect();\n"
           "  if (e.dataset.n === '0') roots[e.dataset.t] = r;\n"
           "  var o = roots[e.dataset.t];\n"
           "  lines.push([e.dataset.t, e.dataset.n, r.left - o.left, r.top - o.top, r.width, r.height].join(' '));\n"
           "});\n"
           "var p = document.createElement('pre');\n"
           "p.id = 'boxes';\n"
           "p.textContent = '\\n' + lines.join('\\n') + '\\n';\n"
           "document.body.appendChild(p);\n"
           "</script></body></html>\n";
    return out.str();
}

// Lays one tree out with the engine and returns its boxes by index, relative to the root like
// those from the browser.
std::vector<QRectF> engine_boxes(const Tree& tree) {
    LayoutTree layout;
    // Held by unique_ptr so that the raw pointers given to the layout stay valid when this vector
    // grows. The leaves have to live until compute is done.
    std::vector<std::unique_ptr<FixedContent>> leaves;
    std::vector<LayoutTree::NodeId> ids(tree.boxes.size());
    for (std::size_t i = 0; i < tree.boxes.size(); ++i) {
        LeafMeasure* measure = nullptr;
        if (tree.boxes[i].content) {
            leaves.push_back(std::make_unique<FixedContent>(*tree.boxes[i].content));
            measure = leaves.back().get();
        }
        ids[i] = layout.add(&tree.boxes[i].style, measure);
    }
    // A second pass, because children come later in the list than their parent and have no id yet
    // while the parent is being added.
    for (std::size_t i = 0; i < tree.boxes.size(); ++i)
        for (std::size_t c : tree.boxes[i].children) layout.add_child(ids[i], ids[c]);
    layout.compute(ids[0], tree.viewport, 16.0f);
    std::vector<QRectF> boxes(tree.boxes.size());
    // Pre-order: a parent is placed before its children.
    std::vector<QPointF> origin(tree.boxes.size());
    for (std::size_t i = 0; i < tree.boxes.size(); ++i) {
        const auto& n = layout.node(ids[i]);
        // The engine's locations are relative to the parent, so the parent's corner is added: a
        // child at (10, 5) in a parent at (20, 30) ends up at (30, 35). The root's origin is (0,
        // 0).
        boxes[i] = QRectF(origin[i] + n.location, n.size);
        for (std::size_t c : tree.boxes[i].children) origin[c] = boxes[i].topLeft();
    }
    return boxes;
}

std::optional<std::filesystem::path> browser_program() {
    // A path named by the variable takes precedence and is not checked here, so the test tries to
    // run it rather than skipping.
    if (const char* chosen = std::getenv("QUILLMARCH_CHROME")) return std::filesystem::path(chosen);
    if (platform::is_executable_file("/usr/bin/chromium")) return std::filesystem::path("/usr/bin/chromium");
    return std::nullopt;
}

// What the browser printed of the page: each tree's boxes by index.
std::map<std::pair<std::size_t, std::size_t>, QRectF> browser_boxes(const std::filesystem::path& program,
                                                                    const qm_test::TempDir& dir,
                                                                    const std::string& html, std::string& problem) {
    // From here on, each failure puts its reason into problem and returns an empty map, which is
    // how the caller recognises it.
    const auto file = dir.write("trees.html", html);
    std::vector<std::string> arguments{"--headless",
                                       "--disable-gpu",
                                       "--no-first-run",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--user-data-dir=" + (dir.path() / "profile").string()};
    // The sandbox needs user namespaces that root in a container lacks.
    if (::geteuid() == 0) arguments.push_back("--no-sandbox");
    // Prints the document as it stands after the script has run, so the pre element with the boxes
    // is part of the output.
    arguments.push_back("--dump-dom");
    arguments.push_back("file://" + file.string());
    // The child gets a home inside the temporary directory, as its profile does, so the user's own
    // browser settings play no part in the result.
    std::filesystem::create_directories(dir.path() / "home");
    auto child = platform::ChildProcess::spawn(
        {.program = program,
         .arguments = arguments,
         .environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", (dir.path() / "home").string()}},
         .stdout_mode = platform::Stdio::MemoryFile,
         .stderr_mode = platform::Stdio::Null});
    std::map<std::pair<std::size_t, std::size_t>, QRectF> boxes;
    if (!child) {
        problem = child.error().with_causes();
        return boxes;
    }
    auto ended = child->wait_for(120s);
    // Covers both a wait that failed and one that came back without an exit. Either way the whole
    // process group is killed, since the browser starts helper processes of its own.
    if (!ended || !*ended) {
        (void)child->kill_group();
        problem = "The browser did not print the page within two minutes.";
        return boxes;
    }
    auto output = child->read_stdout_file();
    if (!output) {
        problem = output.error().with_causes();
        return boxes;
    }
    // The script's source is in the dump too, but it never spells out this tag, so the search
    // finds only the element it created. If the tag is missing, the search for its end starts at
    // npos and finds nothing either.
    const auto begin = output->find("<pre id=\"boxes\">");
    const auto end = output->find("</pre>", begin);
    if (begin == std::string::npos || end == std::string::npos) {
        problem = "The browser printed no boxes (" + (*ended)->describe() + ").";
        return boxes;
    }
    // The opening tag is 16 characters long and is cut off, leaving just the lines of numbers.
    std::istringstream lines(output->substr(begin, end - begin).substr(16));
    // Six values make a box: tree, box, x, y, width, height. Reading stops at the first value that
    // does not parse, and boxes lost that way show up as missing in the test.
    std::size_t t = 0, n = 0;
    double x = 0, y = 0, w = 0, h = 0;
    while (lines >> t >> n >> x >> y >> w >> h) boxes[{t, n}] = QRectF(x, y, w, h);
    return boxes;
}

// A NaN on either side makes its comparison false, so it counts as a disagreement.
bool near(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance &&
           std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
}

std::string describe(const QRectF& r) { return fmt::format("[{},{},{},{}]", r.x(), r.y(), r.width(), r.height()); }

TEST(LayoutBrowser, RandomTreesAgreeWithChromiumBoxForBox) {
    const auto program = browser_program();
    if (!program) GTEST_SKIP() << "Chromium is not installed at /usr/bin/chromium (nor named by QUILLMARCH_CHROME).";
    std::vector<Tree> trees;
    // Seeds start at 1, so the tree at index t has seed t + 1. The reduced trees follow the random
    // ones and thus appear in the report as seeds 301 and 302, which random_tree knows nothing of.
    for (int seed = 1; seed <= tree_count; ++seed) trees.push_back(random_tree(std::uint64_t(seed)));
    for (Tree& t : reduced_trees()) trees.push_back(std::move(t));
    qm_test::TempDir dir;
    std::string problem;
    // All trees share one page and one browser run, because starting the browser once per tree
    // would cost far more than the layout.
    const auto browser = browser_boxes(*program, dir, page(trees), problem);
    ASSERT_FALSE(browser.empty()) << problem;

    int agreeing = 0;
    std::string report;
    for (std::size_t t = 0; t < trees.size(); ++t) {
        const auto ours = engine_boxes(trees[t]);
        std::string theirs_line, ours_line;
        bool same = true;
        for (std::size_t n = 0; n < ours.size(); ++n) {
            const auto found = browser.find({t, n});
            // The page holds a div for each box of a tree, so a missing one means the output was
            // incomplete. That ends the test instead of counting as a disagreement.
            ASSERT_NE(found, browser.end()) << "the browser printed no box " << n << " of tree " << t;
            // The loop goes on after a mismatch so that both lines list all boxes of the tree, in
            // the same order, for comparing side by side.
            same = same && near(found->second, ours[n]);
            theirs_line += " " + describe(found->second);
            ours_line += " " + describe(ours[n]);
        }
        if (same) {
            ++agreeing;
            continue;
        }
        std::ostringstream html;
        // The report repeats the tree's markup, which can be put into a page with the .b rule to
        // look at that one case by itself.
        write_html(html, trees[t], 0, t, 0);
        report += fmt::format("seed {} ({}x{}):\n{}  Chromium:{}\n  ours:    {}\n", t + 1, trees[t].viewport.width(),
                              trees[t].viewport.height(), html.str(), theirs_line, ours_line);
    }
    // Printed whether the test passes or not, with the details of each tree that disagreed.
    std::cout << fmt::format("{} of {} trees agree with Chromium box for box within {} px ({:.1f} %).\n", agreeing,
                             trees.size(), tolerance, 100.0 * agreeing / double(trees.size()))
              << report;
    EXPECT_GE(agreeing, least_agreeing) << "fewer trees agree with the browser than before";
}

}  // namespace
}  // namespace gui::tests
