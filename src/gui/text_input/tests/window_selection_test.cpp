#include <gtest/gtest.h>

#include "gui/text_input/window_selection.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace gui {
namespace {

// A transcript-like frame: two paragraphs around a blank block, then a
// paragraph drawn as three runs.
void paint(WindowTextSelection& selection) {
    selection.begin_frame();
    selection.register_text("first", "  First <para>  ");
    selection.register_text("blank", " \n ");
    selection.register_text("second", "Tom & 'Jerry'");
    selection.register_text("run-1", "plain ", SelectableKind::Inline);
    selection.register_text("run-2", "bold", SelectableKind::Inline);
    selection.register_text("run-3", " tail\n", SelectableKind::Inline);
}

TEST(WindowTextSelection, ADragAcrossTextsCopiesTrimmedTextAndEscapedHtml) {
    WindowTextSelection selection;
    paint(selection);
    selection.start({"first", 2});
    selection.extend_to({"second", 5});
    EXPECT_EQ(selection.selected_text(), "First <para>  \nTom &");
    const ClipboardText copied = selection.copy_text();
    EXPECT_EQ(copied.plain, "First <para>  \nTom &");
    EXPECT_EQ(copied.html,
              "<div style=\"white-space: pre-wrap\">First &lt;para&gt;  </div>"
              "<div style=\"white-space: pre-wrap\">Tom &amp;</div>");

    // Dragging backwards selects the same.
    selection.start({"second", 5});
    selection.extend_to({"first", 2});
    EXPECT_EQ(selection.copy_text(), copied);
}

TEST(WindowTextSelection, InlineRunsJoinWithoutLineBreaks) {
    WindowTextSelection selection;
    paint(selection);
    selection.start({"second", 6});
    selection.extend_to({"run-3", 6});
    EXPECT_EQ(selection.selected_text(), "'Jerry'\nplain bold tail\n");
    const ClipboardText copied = selection.copy_text();
    EXPECT_EQ(copied.plain, "'Jerry'\nplain bold tail");
    EXPECT_EQ(copied.html,
              "<div style=\"white-space: pre-wrap\">&#39;Jerry&#39;</div>"
              "<div style=\"white-space: pre-wrap\">plain bold tail</div>");
}

TEST(WindowTextSelection, EachTextKnowsItsSelectedBytes) {
    WindowTextSelection selection;
    paint(selection);
    selection.start({"first", 4});
    selection.extend_to({"run-1", 3});
    EXPECT_EQ(selection.range_in("first"), (ByteRange{4, 16}));
    EXPECT_EQ(selection.range_in("second"), (ByteRange{0, 13}));
    EXPECT_EQ(selection.range_in("run-1"), (ByteRange{0, 3}));
    EXPECT_EQ(selection.range_in("run-2"), std::nullopt);
    EXPECT_EQ(selection.range_in("unknown"), std::nullopt);
    // An end past a text's length is its end.
    selection.extend_to({"second", 999});
    EXPECT_EQ(selection.range_in("second"), (ByteRange{0, 13}));
}

TEST(WindowTextSelection, WhiteSpaceAloneCopiesNothing) {
    WindowTextSelection selection;
    paint(selection);
    selection.start({"first", 14});
    selection.extend_to({"blank", 3});
    EXPECT_FALSE(selection.empty());
    EXPECT_EQ(selection.copy_text(), ClipboardText{});
    selection.start({"run-1", 2});
    EXPECT_TRUE(selection.empty());
    EXPECT_EQ(selection.selected_text(), "");
    selection.clear();
    EXPECT_EQ(selection.copy_text(), ClipboardText{});
}

TEST(WindowTextSelection, EndsAreKeptByIdAcrossFrames) {
    WindowTextSelection selection;
    paint(selection);
    selection.start({"second", 0});
    selection.extend_to({"second", 3});
    selection.begin_frame();
    selection.register_text("first", "other");
    EXPECT_TRUE(selection.empty());
    EXPECT_EQ(selection.copy_text(), ClipboardText{});
    paint(selection);
    EXPECT_EQ(selection.copy_text().plain, "Tom");
    // A second text under an id already painted is refused.
    EXPECT_FALSE(selection.register_text("second", "again"));
    EXPECT_EQ(selection.copy_text().plain, "Tom");
}

TEST(WindowTextSelection, OffsetsInsideACharacterMoveToItsStart) {
    WindowTextSelection selection;
    selection.begin_frame();
    selection.register_text("t", "a\xC3\xA9z");
    selection.start({"t", 0});
    selection.extend_to({"t", 2});
    EXPECT_EQ(selection.copy_text().plain, "a");
}

// A document written with markers around its words, drawn as texts without
// them: "**one** two\n\nthree `four`\n\nfive".
class Written final : public SelectionDocument {
public:
    std::string text_between(std::size_t from, std::size_t to) const override {
        return written.substr(from, to - from);
    }
    const std::string written = "**one** two\n\nthree `four`\n\nfive";
};

struct Drawn {
    std::string id;
    std::string text;
    std::shared_ptr<const TextSource> source;
};

std::vector<Drawn> drawn_from(const std::shared_ptr<const Written>& document) {
    auto source = [&](std::vector<SourceMark> marks, std::size_t end) {
        return std::make_shared<const TextSource>(TextSource{document, std::move(marks), end});
    };
    return {
        {"p-0", "one two", source({{0, 2}, {3, 7}}, 11)},
        {"p-1", "three four", source({{0, 13}, {6, 20}}, 25)},
        {"p-2", "five", source({{0, 27}}, 31)},
    };
}

void paint(WindowTextSelection& selection, const std::vector<Drawn>& texts, std::vector<std::string_view> built) {
    selection.begin_frame();
    for (const Drawn& t : texts)
        if (std::ranges::find(built, t.id) != built.end())
            selection.register_text(t.id, t.text, t.source, SelectableKind::Block, t.source.get());
}

TEST(TextSource, MapsTheDrawnBytesOntoTheWrittenOnesAndBack) {
    const TextSource source{{}, {{0, 2}, {3, 7}}, 11};
    struct Case {
        std::size_t drawn;
        std::size_t written;
    };
    for (const Case& c : {Case{0, 2}, Case{2, 4}, Case{3, 7}, Case{7, 11}})
        EXPECT_EQ(source.to_document(c.drawn), c.written) << c.drawn;
    // Bytes of the syntax map to the nearest drawn byte before them.
    for (const Case& c :
         {Case{0, 0}, Case{0, 2}, Case{1, 3}, Case{3, 5}, Case{3, 6}, Case{3, 7}, Case{5, 9}, Case{7, 11}, Case{7, 40}})
        EXPECT_EQ(source.from_document(c.written, 7), c.drawn) << c.written;
}

TEST(WindowTextSelection, EndsInOneDocumentSelectAllBetweenThemWhateverIsBuilt) {
    const auto document = std::make_shared<const Written>();
    const std::vector<Drawn> texts = drawn_from(document);
    WindowTextSelection selection;
    paint(selection, texts, {"p-0", "p-1", "p-2"});
    const auto at = [&](std::size_t text, std::size_t offset) {
        return SelectionPoint(texts[text].id, offset, DocumentPlace{document, texts[text].source->to_document(offset)});
    };
    selection.start(at(0, 4));
    selection.extend_to(at(2, 2));
    EXPECT_TRUE(selection.in_document());
    EXPECT_EQ(selection.selected_text(), "two\n\nthree `four`\n\nfi");
    EXPECT_EQ(selection.range_in("p-0"), (ByteRange{4, 7}));
    EXPECT_EQ(selection.range_in("p-1"), (ByteRange{0, 10}));
    EXPECT_EQ(selection.range_in("p-2"), (ByteRange{0, 2}));

    // Both ends' texts given back: the middle one still shows selected and
    // the copy is the same.
    paint(selection, texts, {"p-1"});
    EXPECT_FALSE(selection.empty());
    EXPECT_EQ(selection.range_in("p-1"), (ByteRange{0, 10}));
    EXPECT_EQ(selection.copy_text().plain, "two\n\nthree `four`\n\nfi");
    // Built again later, an end shows its part.
    paint(selection, texts, {"p-2"});
    EXPECT_EQ(selection.range_in("p-2"), (ByteRange{0, 2}));

    // Backwards, the same.
    selection.start(at(2, 2));
    selection.extend_to(at(0, 4));
    EXPECT_EQ(selection.copy_text().plain, "two\n\nthree `four`\n\nfi");
}

TEST(WindowTextSelection, EndsInTwoDocumentsReadEachAsWrittenOrAGoneOneAreKeptById) {
    auto document = std::make_shared<const Written>();
    const auto other = std::make_shared<const Written>();
    const std::vector<Drawn> texts = drawn_from(document);
    std::vector<Drawn> next = drawn_from(other);
    for (Drawn& t : next) t.id = "next-" + t.id;
    WindowTextSelection selection;
    selection.begin_frame();
    for (const Drawn* t : std::initializer_list<const Drawn*>{&texts[0], &texts[1], &next[0]})
        selection.register_text(t->id, t->text, t->source, SelectableKind::Block, t->source.get());
    // From "two" in the first to "one" in the second.
    selection.start(SelectionPoint("p-0", 4, DocumentPlace{document, 8}));
    selection.extend_to(SelectionPoint("next-p-0", 3, DocumentPlace{other, 5}));
    EXPECT_FALSE(selection.in_document());
    EXPECT_TRUE(selection.copies_written_text());
    EXPECT_EQ(selection.selected_text(), "two\n\nthree `four`\n\nfive\n**one");
    EXPECT_EQ(selection.range_in("p-1"), (ByteRange{0, 10}));
    EXPECT_EQ(selection.range_in("next-p-0"), (ByteRange{0, 3}));

    selection.extend_to(SelectionPoint("p-1", 5, DocumentPlace{document, 18}));
    EXPECT_TRUE(selection.in_document());
    document.reset();
    paint(selection, {}, {});
    EXPECT_FALSE(selection.in_document());
    EXPECT_TRUE(selection.empty());
}

// A sweep from a document into the text after it, or back, holds when the
// end it began at is given back: the end keeps its side of the other, the
// document is read as written, and a plain text between that was given back
// is copied as it was.
TEST(WindowTextSelection, AnEndNotPaintedKeepsItsSideAndWhatLayBetween) {
    const auto document = std::make_shared<const Written>();
    const std::vector<Drawn> texts = drawn_from(document);
    WindowTextSelection selection;
    const auto frame = [&](std::vector<std::string_view> built,
                           std::vector<std::pair<std::string, std::string>> plain) {
        paint(selection, texts, std::move(built));
        for (auto& [id, text] : plain) selection.register_text(id, text);
    };
    const std::pair<std::string, std::string> note{"note", "Next entry here"};
    const std::pair<std::string, std::string> more{"more", "Then more"};
    const SelectionPoint at_two("p-0", 4, DocumentPlace{document, 8});

    frame({"p-0", "p-1", "p-2"}, {note});
    selection.start(at_two);
    selection.extend_to({"note", 4});
    EXPECT_EQ(selection.copy_text().plain, "two\n\nthree `four`\n\nfive\nNext");
    // The start given back, then the whole document.
    frame({"p-2"}, {note});
    EXPECT_EQ(selection.range_in("p-2"), (ByteRange{0, 4}));
    EXPECT_EQ(selection.range_in("note"), (ByteRange{0, 4}));
    frame({}, {note});
    EXPECT_FALSE(selection.empty());
    EXPECT_EQ(selection.range_in("note"), (ByteRange{0, 4}));
    EXPECT_EQ(selection.copy_text().plain, "two\n\nthree `four`\n\nfive\nNext");

    // Upwards, from the text after the document into it: the text begun in
    // given back.
    frame({"p-0", "p-1", "p-2"}, {note});
    selection.start({"note", 4});
    selection.extend_to(SelectionPoint("p-1", 0, DocumentPlace{document, 13}));
    frame({"p-0", "p-1", "p-2"}, {note});
    frame({"p-0", "p-1"}, {});
    EXPECT_EQ(selection.range_in("p-1"), (ByteRange{0, 10}));
    EXPECT_EQ(selection.range_in("p-0"), std::nullopt);
    EXPECT_EQ(selection.copy_text().plain, "three `four`\n\nfive\nNext");
    // Scrolled back towards the text given back: the document's text that
    // shows again is selected at once, while the one that stayed still shows.
    frame({"p-1", "p-2"}, {});
    EXPECT_EQ(selection.range_in("p-2"), (ByteRange{0, 4}));
    EXPECT_EQ(selection.copy_text().plain, "three `four`\n\nfive\nNext");

    // Plain texts alone: the one between, given back, is copied still.
    frame({}, {note, more, {"last", "The end"}});
    selection.start({"note", 5});
    selection.extend_to({"last", 3});
    frame({}, {note, more, {"last", "The end"}});
    frame({}, {more, {"last", "The end"}});
    frame({}, {{"last", "The end"}});
    EXPECT_EQ(selection.range_in("last"), (ByteRange{0, 3}));
    EXPECT_FALSE(selection.copies_written_text());
    EXPECT_EQ(selection.copy_text().plain, "entry here\nThen more\nThe");
}

}  // namespace
}  // namespace gui
