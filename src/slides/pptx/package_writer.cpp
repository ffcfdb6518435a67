// The whole PowerPoint package: the presentation-wide parts every slide
// shares, the typeface choice, and the archive.

#include <fmt/format.h>

#include <QString>
#include <cmath>

#include "base/text.h"
#include "slides/export/error.h"
#include "slides/pptx/measured.h"
#include "slides/pptx/pptx_writer.h"
#include "slides/pptx/xml_parts.h"
#include "slides/pptx/zip_writer.h"

namespace slides {
using base::Json;

namespace {

// The two limits are 1 inch and 56 inches in EMU, which at 6350 EMU per pixel are 144 px and 8064
// px.
constexpr std::int64_t smallest_side = 914400;
constexpr std::int64_t largest_side = 51206400;
// Shared by the slide master and the notes master. It ties the names used in text and backgrounds
// to theme entries, so "tx1" in a text style takes the theme's "dk1" (000000) and "bg1" takes
// "lt1" (FFFFFF).
constexpr std::string_view colour_map =
    R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" )"
    R"(accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>)";
// Ends in a dot, so callers append just the tail, such as "slideMaster+xml".
constexpr std::string_view ml = "application/vnd.openxmlformats-officedocument.presentationml.";

// Plain, case-sensitive substring search, so the caller passes text that is already lower case.
bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

// Notes that are missing, not text or only white space count as no notes.
bool has_notes(const Json& slide) { return !base::trim_unicode_space(measured::text(slide, "notes")).empty(); }

base::Error measured_error(std::string message) { return base::Error(ExportError::Measured, std::move(message)); }

// Anything not listed is declared as JPEG, so a new kind of media needs its own line here. The
// xlsx entry serves the workbooks embedded for charts.
std::string media_type(const std::string& extension) {
    if (extension == "png") return "image/png";
    if (extension == "gif") return "image/gif";
    if (extension == "xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    return "image/jpeg";
}

// Reads what the other writers have gathered in the package, so it has to run after the last part,
// media extension and override is added. An extension covers its files through one Default; a part
// whose type cannot be told from "xml" needs an Override by name.
std::string content_types_xml(const PptxPackage& package) {
    std::string out = fmt::format(
        R"({}<Types xmlns="{}"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)",
        ooxml::declaration, ooxml::content_types);
    for (const std::string& extension : package.media_extensions)
        out += fmt::format(R"(<Default Extension="{}" ContentType="{}"/>)", extension, media_type(extension));
    for (const auto& [part, type] : package.overrides)
        out += fmt::format(R"(<Override PartName="{}" ContentType="{}"/>)", part, type);
    return out + "</Types>";
}

// `paragraph` is raw attribute text and brings its own leading space. `before` is markup placed
// ahead of a:defRPr, because the schema wants bullet settings such as a:buNone there. `size` is in
// hundredths of a point, so "4400" is 44 pt.
std::string text_style(std::string_view element, std::string_view paragraph, std::string_view size,
                       std::string_view font, std::string_view before) {
    return fmt::format(
        R"(<{0}><a:lvl1pPr{1}>{4}<a:defRPr sz="{2}"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="{3}"/></a:defRPr></a:lvl1pPr></{0}>)",
        element, paragraph, size, font, before);
}

}  // namespace

// A usable name is returned with its own capitals, and `monospace` plays no part then. An empty
// name, a leading "-" or ".", "system" anywhere in it, or `basic_fonts` sends it on to the word
// tests below. So "Menlo" stays "Menlo", but becomes "Courier New" with `basic_fonts`, and
// "system-ui" becomes "Arial".
std::string pptx_typeface(std::string_view name, bool monospace, bool basic_fonts) {
    const std::string lower = QString::fromUtf8(name.data(), qsizetype(name.size())).toLower().toStdString();
    if (!name.empty() && !name.starts_with('-') && !name.starts_with('.') && !basic_fonts &&
        lower.find("system") == std::string::npos)
        return std::string(name);
    if (monospace || contains_any(lower, {"mono", "courier", "menlo", "consol"})) return "Courier New";
    // "sans-serif" contains "serif", so without the "sans" test it would come out as Georgia. With
    // `basic_fonts`, "PT Serif" gives Georgia and "sans-serif" falls through to Arial.
    if (contains_any(lower, {"georgia", "palatino", "iowan", "times", "serif", "garamond", "baskerville", "cambria",
                             "charter"}) &&
        lower.find("sans") == std::string::npos)
        return "Georgia";
    return "Arial";
}

// Both arguments are escaped here, so callers pass them raw. Headings and body get the same
// typeface, which makes "+mj-lt" and "+mn-lt" in the masters' text styles resolve to one font.
std::string theme_xml(std::string_view name, std::string_view typeface) {
    const std::string n = xml_escape(name);
    const std::string t = xml_escape(typeface);
    // The schema fixes this order of the twelve colour elements, so entries may change value but
    // not place.
    static constexpr std::pair<std::string_view, std::string_view> colours[] = {
        {"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "44546A"},     {"lt2", "E7E6E6"},
        {"accent1", "4472C4"}, {"accent2", "ED7D31"}, {"accent3", "A5A5A5"}, {"accent4", "FFC000"},
        {"accent5", "5B9BD5"}, {"accent6", "70AD47"}, {"hlink", "0563C1"},   {"folHlink", "954F72"}};
    std::string scheme;
    for (const auto& [element, value] : colours)
        scheme += fmt::format(R"(<a:{0}><a:srgbClr val="{1}"/></a:{0}>)", element, value);
    const std::string fonts = fmt::format(R"(<a:latin typeface="{}"/><a:ea typeface=""/><a:cs typeface=""/>)", t);
    // Stands for the colour of whichever shape refers to the style; the tint and shade variants
    // below work on that colour.
    constexpr std::string_view phClr = R"(<a:schemeClr val="phClr"/>)";
    // The format scheme has to hold at least three fills, three lines, three effects and three
    // background fills, which is why even the empty effect style is repeated.
    return fmt::format(
        R"({0}<a:theme xmlns:a="{1}" name="{2}"><a:themeElements><a:clrScheme name="{2}">{3}</a:clrScheme><a:fontScheme name="{2}">)"
        R"(<a:majorFont>{4}</a:majorFont><a:minorFont>{4}</a:minorFont></a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst>)"
        R"(<a:solidFill>{5}</a:solidFill><a:solidFill><a:schemeClr val="phClr"><a:tint val="50000"/></a:schemeClr></a:solidFill>)"
        R"(<a:solidFill><a:schemeClr val="phClr"><a:shade val="80000"/></a:schemeClr></a:solidFill></a:fillStyleLst><a:lnStyleLst>)"
        R"(<a:ln w="6350"><a:solidFill>{5}</a:solidFill></a:ln><a:ln w="12700"><a:solidFill>{5}</a:solidFill></a:ln>)"
        R"(<a:ln w="19050"><a:solidFill>{5}</a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/>)"
        R"(</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>)"
        R"(</a:effectStyleLst><a:bgFillStyleLst><a:solidFill>{5}</a:solidFill><a:solidFill><a:schemeClr val="phClr">)"
        R"(<a:tint val="95000"/></a:schemeClr></a:solidFill><a:solidFill><a:schemeClr val="phClr"><a:shade val="90000"/>)"
        R"(</a:schemeClr></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/>)"
        R"(<a:extraClrSchemeLst/></a:theme>)",
        ooxml::declaration, ooxml::drawing, n, scheme, fonts, phClr);
}

// Adds up the UTF-8 bytes of run text per font name over all slides and picks the largest sum.
// Only items with their own "paragraphs" list count. Runs without a font are summed under the
// empty name; if that wins, or the deck has no runs, `pptx_typeface` gets an empty name and
// answers "Arial".
std::string main_typeface(const Json& measured, bool basic_fonts) {
    std::map<std::string, std::uint64_t> tally;
    for (const Json& slide : measured::list(measured, "slides"))
        for (const Json& item : measured::list(slide, "items")) {
            const Json* paragraphs = measured::member(item, "paragraphs");
            if (!paragraphs || !paragraphs->is_array()) continue;
            for (const Json& paragraph : *paragraphs) {
                const Json* runs = measured::member(paragraph, "runs");
                if (!runs || !runs->is_array()) continue;
                for (const Json& run : *runs) tally[measured::text(run, "font")] += measured::text(run, "text").size();
            }
        }
    std::string kept;
    std::uint64_t most = 0;
    // The map is walked in byte order and ">=" lets a later name replace an equal one, so ties are
    // settled the same way each time: "Arial" 10 and "Inter" 10 gives "Inter".
    for (const auto& [font, count] : tally)
        if (count >= most) {
            kept = font;
            most = count;
        }
    return pptx_typeface(kept, false, basic_fonts);
}

// Index 0 is the width and 1 the height. 1920 px becomes 12192000 EMU; 100 px would be 635000 and
// is raised to 914400. A missing or non-finite side also gives the smallest side, and the bounds
// test must come before the element is read.
std::int64_t slide_side(const Json& size, std::size_t index) {
    if (!size.is_array() || index >= size.size() || !measured::finite_number(&size[index])) return smallest_side;
    return std::clamp(rounded(size[index].get<double>() * emu_per_px), smallest_side, largest_side);
}

// Checks the record, lists the presentation's relationships, writes the shared parts, then the
// slides, then the notes master if needed, and last the content types and the archive. Parts
// gather in `package` and nothing is zipped until all of them exist, so a failure on the way
// returns no partial file.
base::Result<PptxFile> write_pptx(std::string name, const std::filesystem::path& site, const Json& measured,
                                  bool basic_fonts) {
    // Tested before "slides", so the page's own message is reported rather than the general one.
    if (const Json* error = measured::member(measured, "error"); error && error->is_string())
        return base::fail(measured_error("the deck could not be measured: " + error->get<std::string>()));
    // Read with `member` rather than `list`, which would turn a missing list into an empty one and
    // blur the two failures below.
    const Json* slides_member = measured::member(measured, "slides");
    if (!slides_member || !slides_member->is_array()) return base::fail(measured_error("the deck was not measured"));
    const Json& slides = *slides_member;
    if (slides.empty()) return base::fail(measured_error("the deck has no slides to export"));
    // One slide with notes is enough to need the notes master. This must be known before the
    // relationships are listed, since presentation.xml names the master by its id.
    const bool notes = std::ranges::any_of(slides, has_notes);
    // Without a "size" this is a null value, and `slide_side` then returns the smallest side for
    // both directions.
    const Json* size_member = measured::member(measured, "size");
    const Json size = size_member ? *size_member : Json();

    PptxPackage package;
    package.deck_folder = site;
    package.standard_fonts = basic_fonts;
    // An id is "rId" plus the place in this list, so the order of the calls sets the ids: the
    // slide master is rId1, slide k is rId(k+1), and with three slides the notes master is rId5.
    RelationshipList rels;
    const std::string master_id = add_relationship(rels, "slideMaster", "slideMasters/slideMaster1.xml");
    std::string slide_list;
    // Slide ids start at 256, the lowest the format allows. The part names count from 1 and must
    // agree with those `write_slide` gives, which are place + 1.
    for (std::size_t k = 1; k <= slides.size(); ++k)
        slide_list += fmt::format(R"(<p:sldId id="{}" r:id="{}"/>)", 255 + k,
                                  add_relationship(rels, "slide", fmt::format("slides/slide{}.xml", k)));
    const std::string notes_master =
        notes ? fmt::format(R"(<p:notesMasterIdLst><p:notesMasterId r:id="{}"/></p:notesMasterIdLst>)",
                            add_relationship(rels, "notesMaster", "notesMasters/notesMaster1.xml"))
              : std::string();
    // The ids of these four are dropped because presentation.xml does not mention them; readers
    // find them by relationship type.
    add_relationship(rels, "theme", "theme/theme1.xml");
    add_relationship(rels, "presProps", "presProps.xml");
    add_relationship(rels, "viewProps", "viewProps.xml");
    add_relationship(rels, "tableStyles", "tableStyles.xml");
    const std::string typeface = main_typeface(measured, basic_fonts);
    const std::string d(ooxml::declaration);
    const std::string ns(ooxml::namespaces);

    // The schema fixes the order of the children: master list, notes master list, slide list, then
    // sizes. The master id 2147483648 is the lowest allowed, and the layout id in the slide master
    // must differ from it.
    add_part(
        package, "ppt/presentation.xml",
        fmt::format(
            R"({}<p:presentation {} saveSubsetFonts="1"><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="{}"/>)"
            R"(</p:sldMasterIdLst>{}<p:sldIdLst>{}</p:sldIdLst><p:sldSz cx="{}" cy="{}"/><p:notesSz cx="6858000" cy="9144000"/>)"
            R"(<p:defaultTextStyle><a:lvl1pPr marL="0" algn="l"><a:defRPr sz="1800"><a:solidFill><a:schemeClr val="tx1"/>)"
            R"(</a:solidFill><a:latin typeface="{}"/></a:defRPr></a:lvl1pPr></p:defaultTextStyle></p:presentation>)",
            d, ns, master_id, notes_master, slide_list, slide_side(size, 0), slide_side(size, 1),
            xml_escape(typeface)));
    // Written once the list is complete; a relationship added later would be missing from the
    // part.
    add_part(package, "ppt/_rels/presentation.xml.rels", relationships_xml(rels));
    // Override names start with "/", while paths inside the archive do not.
    add_content_override(package, "/ppt/presentation.xml", fmt::format("{}presentation.main+xml", ml));
    add_part(package, "ppt/presProps.xml", fmt::format("{}<p:presentationPr {}/>", d, ns));
    add_part(
        package, "ppt/viewProps.xml",
        fmt::format(
            R"({}<p:viewPr {}><p:normalViewPr><p:restoredLeft sz="15620"/><p:restoredTop sz="94660"/></p:normalViewPr>)"
            R"(<p:gridSpacing cx="76200" cy="76200"/></p:viewPr>)",
            d, ns));
    // The doubled braces are how the format string prints single ones around the style id.
    add_part(package, "ppt/tableStyles.xml",
             fmt::format(R"({}<a:tblStyleLst xmlns:a="{}" def="{{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}}"/>)", d,
                         ooxml::drawing));
    add_content_override(package, "/ppt/presProps.xml", fmt::format("{}presProps+xml", ml));
    add_content_override(package, "/ppt/viewProps.xml", fmt::format("{}viewProps+xml", ml));
    add_content_override(package, "/ppt/tableStyles.xml", fmt::format("{}tableStyles+xml", ml));
    // An empty title, or one that is not text, gives the theme the name "Deck".
    const Json* title = measured::member(measured, "title");
    const std::string theme_name = title && title->is_string() && !title->get_ref<const std::string&>().empty()
                                       ? title->get<std::string>()
                                       : std::string("Deck");
    add_part(package, "ppt/theme/theme1.xml", theme_xml(theme_name, typeface));
    const std::string theme_type = "application/vnd.openxmlformats-officedocument.theme+xml";
    add_content_override(package, "/ppt/theme/theme1.xml", theme_type);

    // Each part numbers its relationships afresh, so the layout is rId1 here too. Targets are
    // relative to the folder of the part that owns them, hence the "../".
    RelationshipList master_rels;
    const std::string layout_id = add_relationship(master_rels, "slideLayout", "../slideLayouts/slideLayout1.xml");
    add_relationship(master_rels, "theme", "../theme/theme1.xml");
    add_part(
        package, "ppt/slideMasters/slideMaster1.xml",
        fmt::format(
            R"({}<p:sldMaster {}><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill><a:effectLst/>)"
            R"(</p:bgPr></p:bg><p:spTree>{}</p:spTree></p:cSld>{}<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="{}"/>)"
            R"(</p:sldLayoutIdLst><p:txStyles>{}{}{}</p:txStyles></p:sldMaster>)",
            d, ns, ooxml::group_header, colour_map, layout_id,
            text_style("p:titleStyle", R"( algn="l")", "4400", "+mj-lt", ""),
            text_style("p:bodyStyle", R"( marL="0" indent="0" algn="l")", "1800", "+mn-lt", "<a:buNone/>"),
            text_style("p:otherStyle", R"( marL="0" algn="l")", "1800", "+mn-lt", "")));
    add_part(package, "ppt/slideMasters/_rels/slideMaster1.xml.rels", relationships_xml(master_rels));
    add_content_override(package, "/ppt/slideMasters/slideMaster1.xml", fmt::format("{}slideMaster+xml", ml));

    // The single layout holds no placeholders, so nothing from it shows on a slide, and it takes
    // its colours from the master's map.
    add_part(package, "ppt/slideLayouts/slideLayout1.xml",
             fmt::format(
                 R"({}<p:sldLayout {} type="blank" preserve="1"><p:cSld name="Blank"><p:spTree>{}</p:spTree></p:cSld>)"
                 R"(<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>)",
                 d, ns, ooxml::group_header));
    // Master and layout point at each other: the master lists the layout, and the layout names its
    // master here.
    add_part(package, "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
             relationships_xml({{"slideMaster", "../slideMasters/slideMaster1.xml", false}}));
    add_content_override(package, "/ppt/slideLayouts/slideLayout1.xml", fmt::format("{}slideLayout+xml", ml));

    // Has to precede `content_types_xml`, because slides bring in pictures, charts and notes that
    // need declaring. The first slide that fails ends the export.
    for (std::size_t i = 0; i < slides.size(); ++i) QM_TRY(write_slide(package, i, slides[i]));

    // The same condition that added the notes master relationship, so the relationship and its
    // target exist together or not at all.
    if (notes) {
        add_part(
            package, "ppt/notesMasters/notesMaster1.xml",
            fmt::format(
                R"({}<p:notesMaster {}><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg><p:spTree>{})"
                R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="Slide image"/><p:cNvSpPr><a:spLocks noGrp="1" noRot="1" noChangeAspect="1"/>)"
                R"(</p:cNvSpPr><p:nvPr><p:ph type="sldImg" idx="2"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="381000" y="685800"/>)"
                R"(<a:ext cx="6096000" cy="3429000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></p:spPr></p:sp>)"
                R"(<p:sp><p:nvSpPr><p:cNvPr id="3" name="Notes"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr><p:nvPr>)"
                R"(<p:ph type="body" sz="quarter" idx="3"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="685800" y="4400550"/>)"
                R"(<a:ext cx="5486400" cy="3600450"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody>)"
                R"(<a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang="en-US"/></a:p></p:txBody></p:sp></p:spTree></p:cSld>{})"
                R"(<p:notesStyle><a:lvl1pPr marL="0" algn="l"><a:defRPr sz="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>)"
                R"(<a:latin typeface="+mn-lt"/></a:defRPr></a:lvl1pPr></p:notesStyle></p:notesMaster>)",
                d, ns, ooxml::group_header, colour_map));
        add_part(package, "ppt/notesMasters/_rels/notesMaster1.xml.rels",
                 relationships_xml({{"theme", "../theme/theme2.xml", false}}));
        // The notes master has a theme part of its own, apart from the slide master's, with the
        // same typeface.
        add_part(package, "ppt/theme/theme2.xml", theme_xml("Notes", typeface));
        add_content_override(package, "/ppt/notesMasters/notesMaster1.xml", fmt::format("{}notesMaster+xml", ml));
        add_content_override(package, "/ppt/theme/theme2.xml", theme_type);
    }
    // Taken after the last override. The root relationships part added next needs none, since the
    // "rels" default covers it.
    const std::string types = content_types_xml(package);
    add_part(package, "_rels/.rels", relationships_xml({{"officeDocument", "ppt/presentation.xml", false}}));

    ZipWriter zip;
    // Kept out of `package.parts` so that it goes in as the first entry; the rest follow in the
    // map's byte order, whatever order they were made in.
    QM_TRY(zip.add("[Content_Types].xml", types));
    for (const auto& [part, bytes] : package.parts) QM_TRY(zip.add(part, bytes));
    std::string file = QM_TRY(std::move(zip).finish());
    return PptxFile{std::move(name), std::move(file), std::move(package.left_out)};
}

}  // namespace slides
