// A chart of a slide as a native PowerPoint chart: the chart part, the
// workbook that holds its numbers, and the graphic frame on the slide.

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "slides/pptx/measured.h"
#include "slides/pptx/pptx_writer.h"
#include "slides/pptx/xml_parts.h"
#include "slides/pptx/zip_writer.h"

namespace slides {
using base::Json;

namespace {

// Stands in for colours the page did not give. The entries have no hash and are in capitals, the
// form without_hash_upper gives, so both kinds can go straight into srgbClr. colour_at wraps
// around the list: a seventh series, index 6, gets 4F7CFF again.
constexpr std::array<std::string_view, 6> default_series_colours = {"4F7CFF", "2F4B99", "A7BDFF",
                                                                    "777777", "444444", "D3DEFF"};

// Turns "#4f7cff" into "4F7CFF". Only ASCII letters are raised, independent of the locale, and
// other characters pass through unchanged.
std::string without_hash_upper(std::string_view text) {
    while (text.starts_with('#')) text.remove_prefix(1);
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Entries that are not strings, or not six characters long without the hash, are dropped and leave
// no gap. From "#ff0000", "red", "#00ff00" two colours remain, and the second series gets 00FF00.
std::vector<std::string> series_colours(const Json& colors) {
    std::vector<std::string> out;
    // Also the way out for an item without colors, for which write_chart passes an empty object;
    // all colours then come from the defaults.
    if (!colors.is_array()) return out;
    for (const Json& entry : colors)
        if (entry.is_string())
            if (std::string colour = without_hash_upper(entry.get_ref<const std::string&>()); colour.size() == 6)
                out.push_back(std::move(colour));
    return out;
}

// The text sits in the cell itself, so the workbook needs no shared strings part. The preserve
// attribute keeps spaces at either end. The text is escaped here, so callers pass it raw.
std::string inline_text_cell(std::string_view ref, std::string_view text) {
    return fmt::format(R"(<c r="{}" t="inlineStr"><is><t xml:space="preserve">{}</t></is></c>)", ref, xml_escape(text));
}

// Lays out the sheet that the chart's formulas point into: series names in row 1 from column B,
// labels in column A from row 2, and each series below its name. The first value of the first
// series is in B2. column_range and the name formula in write_chart assume this layout, so they
// must change together.
base::Result<std::string> workbook(const std::vector<std::string>& labels,
                                   const std::vector<std::pair<std::string, std::vector<double>>>& series) {
    std::string sheet =
        fmt::format(R"({}<worksheet xmlns="{}"><sheetData><row r="1">)", ooxml::declaration, ooxml::spreadsheet);
    // The corner cell stays empty, because column A belongs to the labels and row 1 to the names.
    sheet += inline_text_cell("A1", "");
    for (std::size_t k = 0; k < series.size(); ++k)
        sheet += inline_text_cell(column_letters(k + 1) + "1", series[k].first);
    sheet += "</row>";
    for (std::size_t l = 0; l < labels.size(); ++l) {
        // Sheet rows count from one and the first holds the names, so label 0 goes to row 2.
        const std::size_t r = l + 2;
        sheet += fmt::format(R"(<row r="{}">)", r) + inline_text_cell(fmt::format("A{}", r), labels[l]);
        // A series shorter than the labels gets no cell in the remaining rows, which leaves them
        // blank and not zero.
        for (std::size_t k = 0; k < series.size(); ++k)
            if (l < series[k].second.size())
                sheet += fmt::format(R"(<c r="{}{}"><v>{}</v></c>)", column_letters(k + 1), r,
                                     chart_number(series[k].second[l]));
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const std::string d(ooxml::declaration);
    const std::string r(ooxml::relationships);
    ZipWriter zip;
    // The default for xml is only a generic type, so the workbook, the sheet and the styles each
    // need an override that names what they are.
    QM_TRY(zip.add(
        "[Content_Types].xml",
        d + fmt::format(
                R"(<Types xmlns="{}"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                R"(<Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" )"
                R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>)",
                ooxml::content_types)));
    QM_TRY(zip.add(
        "_rels/.rels",
        d + fmt::format(
                R"(<Relationships xmlns="{}"><Relationship Id="rId1" Type="{}/officeDocument" Target="xl/workbook.xml"/></Relationships>)",
                ooxml::package_relationships, r)));
    QM_TRY(zip.add(
        "xl/workbook.xml",
        d + fmt::format(
                R"(<workbook xmlns="{}" xmlns:r="{}"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)",
                ooxml::spreadsheet, r)));
    // Targets are relative to the xl folder. rId1 has to match the r:id of the sheet in
    // workbook.xml, or the sheet is not found.
    QM_TRY(zip.add(
        "xl/_rels/workbook.xml.rels",
        d + fmt::format(
                R"(<Relationships xmlns="{0}"><Relationship Id="rId1" Type="{1}/worksheet" Target="worksheets/sheet1.xml"/>)"
                R"(<Relationship Id="rId2" Type="{1}/styles" Target="styles.xml"/></Relationships>)",
                ooxml::package_relationships, r)));
    QM_TRY(zip.add("xl/worksheets/sheet1.xml", sheet));
    // The smallest usable stylesheet: the cells name no style and so use the single cellXfs entry.
    // There are two fills because Excel reserves the first two places for none and gray125.
    QM_TRY(zip.add(
        "xl/styles.xml",
        d + fmt::format(
                R"(<styleSheet xmlns="{}"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
                R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
                R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
                R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
                R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs></styleSheet>)",
                ooxml::spreadsheet)));
    return std::move(zip).finish();
}

}  // namespace

// A label that is not a string becomes empty text and is not skipped, so each later label keeps
// its index and still stands beside its own value: "Q1", 7, "Q3" gives "Q1", "", "Q3".
std::vector<std::string> chart_labels(const Json& chart) {
    std::vector<std::string> out;
    for (const Json& label : measured::list(chart, "labels"))
        out.push_back(label.is_string() ? label.get<std::string>() : "");
    return out;
}

std::vector<std::pair<std::string, std::vector<double>>> chart_series(const Json& chart) {
    std::vector<std::pair<std::string, std::vector<double>>> out;
    for (const Json& entry : measured::list(chart, "series")) {
        std::vector<double> values;
        // What is not a finite number counts as 0, again to keep positions: 12, null, 15 gives 12,
        // 0, 15. It also keeps infinity and NaN away from chart_number.
        for (const Json& v : measured::list(entry, "values"))
            values.push_back(measured::finite_number(&v) ? v.get<double>() : 0.0);
        out.emplace_back(measured::text(entry, "name"), std::move(values));
    }
    return out;
}

// Writes the shortest digits that read back as the same double, without exponent and with a point
// in every locale. The value must be finite, because to_chars would write infinity or NaN as
// words.
std::string chart_number(double value) {
    // Catches negative zero too, which would otherwise come out as "-0".
    if (value == 0) return "0";
    // Fixed notation can get long: 5e-324 takes 326 characters and a sign one more, so 400 is
    // enough for every finite double.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Columns count from zero: 0 is A, 25 is Z, 26 is AA. There is no digit for zero in this system,
// hence the n - 1 in both places. For column 27, n is 28: 27 % 26 gives B, then n becomes 1 and
// gives A, so "AB".
std::string column_letters(std::size_t column) {
    std::string letters;
    // The last letter comes out first, so each further one is put in front.
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

// Four rows of column 0 give "Sheet1!$A$2:$A$5". The sheet name must be the one workbook writes.
std::string column_range(std::size_t column, std::size_t rows) {
    const std::string letters = column_letters(column);
    // With no rows the end would be row 1, the header, so the range is held to the single cell in
    // row 2.
    return fmt::format("Sheet1!${0}$2:${0}${1}", letters, rows == 0 ? 2 : rows + 1);
}

// Adds the embedded workbook, the chart part and the chart's relationships to the package, links
// the chart from slide_rels and returns the graphic frame, which the caller must place in that
// same slide. The id becomes the frame's shape id, so the caller has to keep it unique on the
// slide.
base::Result<std::string> write_chart(PptxPackage& package, std::int64_t id, const Json& item,
                                      RelationshipList& slide_rels) {
    // Counted in the package and not per slide, so part names never clash between slides. The
    // first chart is number 1.
    const std::uint64_t n = ++package.chart_count;
    // Stands in for a missing spec and for missing colors. It must live as long as chart, which
    // may refer to it.
    const Json empty = Json::object();
    const Json* chart_member = measured::member(item, "spec");
    const Json& chart = chart_member ? *chart_member : empty;
    const std::string type = measured::text(chart, "type");
    const std::vector<std::string> labels = chart_labels(chart);
    std::vector<std::pair<std::string, std::vector<double>>> series = chart_series(chart);
    const Json* colors_member = measured::member(item, "colors");
    const std::vector<std::string> colours = series_colours(colors_member ? *colors_member : empty);
    std::string text_colour = without_hash_upper(measured::text(item, "text"));
    if (text_colour.empty()) text_colour = "404040";
    const std::string typeface = xml_escape(pptx_typeface(measured::text(item, "font"), false, package.standard_fonts));
    // A type that matches none of these names, or a missing one, falls through to the last branch
    // of the plot below and becomes a clustered column chart, just like "bar".
    const bool pie = type == "pie";
    const bool doughnut = type == "donut";
    const bool circular = pie || doughnut;
    const bool line = type == "line";
    const bool area = type == "area";
    const bool horizontal = type == "hbar";
    const bool stacked = type == "stacked";
    const bool show_values = (type == "bar" || type == "hbar") && series.size() == 1;
    // The default is picked by the same index, not from its start: with two colours given, the
    // third series gets A7BDFF, the third default.
    const auto colour_at = [&](std::size_t i) {
        return i < colours.size() ? colours[i] : std::string(default_series_colours[i % default_series_colours.size()]);
    };

    // Built before any part is added, so a workbook that fails leaves no half-written chart in the
    // package. It takes all series, even those a pie leaves out further down.
    const std::string book = QM_TRY(workbook(labels, series));
    add_part(package, fmt::format("ppt/embeddings/Microsoft_Excel_Worksheet{}.xlsx", n), book);
    package.media_extensions.insert("xlsx");
    RelationshipList chart_rels;
    const std::string workbook_id =
        add_relationship(chart_rels, "package", fmt::format("../embeddings/Microsoft_Excel_Worksheet{}.xlsx", n));

    // The labels are stored twice, as a formula into the workbook and as a cache, so the chart can
    // be drawn without opening the workbook. Every series repeats this block.
    std::string categories = fmt::format("<c:cat><c:strRef><c:f>{}</c:f><c:strCache><c:ptCount val=\"{}\"/>",
                                         column_range(0, labels.size()), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        categories += fmt::format(R"(<c:pt idx="{}"><c:v>{}</c:v></c:pt>)", i, xml_escape(labels[i]));
    categories += "</c:strCache></c:strRef></c:cat>";
    // A pie or doughnut shows one series only. The first is kept, and it is in column B, so its
    // formulas still fit the sheet.
    if (circular && series.size() > 1) series.resize(1);
    std::string all_series;
    for (std::size_t k = 0; k < series.size(); ++k) {
        const std::string c = colour_at(k);
        // A line has no area to fill, so the colour goes to the stroke and the markers. Widths are
        // in EMU, 12700 to a point: 28575 is 2.25 points.
        std::string fill =
            line
                ? fmt::format(
                      R"(<c:spPr><a:ln w="28575" cap="rnd"><a:solidFill><a:srgbClr val="{0}"/></a:solidFill><a:round/></a:ln></c:spPr>)"
                      R"(<c:marker><c:symbol val="circle"/><c:size val="6"/><c:spPr><a:solidFill><a:srgbClr val="{0}"/></a:solidFill></c:spPr></c:marker>)",
                      c)
                : fmt::format(R"(<c:spPr><a:solidFill><a:srgbClr val="{}"/></a:solidFill></c:spPr>)", c);
        // Each slice takes its colour by its own index from the list that otherwise colours the
        // series.
        std::string points;
        if (circular)
            for (std::size_t i = 0; i < series[k].second.size(); ++i)
                points += fmt::format(
                    R"(<c:dPt><c:idx val="{}"/><c:bubble3D val="0"/><c:spPr><a:solidFill><a:srgbClr val="{}"/></a:solidFill></c:spPr></c:dPt>)",
                    i, colour_at(i));
        const std::string data_labels = fmt::format(
            R"(<c:dLbls><c:showLegendKey val="0"/><c:showVal val="{}"/><c:showCatName val="0"/><c:showSerName val="0"/>)"
            R"(<c:showPercent val="{}"/><c:showBubbleSize val="0"/></c:dLbls>)",
            show_values ? 1 : 0, circular ? 1 : 0);
        const std::vector<double>& values = series[k].second;
        // Column k + 1, since column 0 holds the labels.
        std::string value_xml = fmt::format(
            R"(<c:val><c:numRef><c:f>{}</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="{}"/>)",
            column_range(k + 1, values.size()), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            value_xml += fmt::format(R"(<c:pt idx="{}"><c:v>{}</c:v></c:pt>)", i, chart_number(values[i]));
        value_xml += "</c:numCache></c:numRef></c:val>";
        // The schema fixes the order of these children: colours and marker, points, data labels,
        // categories, values, then smooth, which only a line series has here.
        all_series += fmt::format(
            R"(<c:ser><c:idx val="{0}"/><c:order val="{0}"/><c:tx><c:strRef><c:f>Sheet1!${1}$1</c:f><c:strCache><c:ptCount val="1"/>)"
            R"(<c:pt idx="0"><c:v>{2}</c:v></c:pt></c:strCache></c:strRef></c:tx>{3}{4}{5}{6}{7}{8}</c:ser>)",
            k, column_letters(k + 1), xml_escape(series[k].first), fill, points, data_labels, categories, value_xml,
            line ? R"(<c:smooth val="0"/>)" : "");
    }
    // Must equal the ids in the axes below. They need to be unique only within one chart, so
    // constants do.
    constexpr std::string_view axis_ids = R"(<c:axId val="111111111"/><c:axId val="222222222"/>)";
    std::string plot;
    if (line)
        plot = fmt::format(
            R"(<c:lineChart><c:grouping val="standard"/><c:varyColors val="0"/>{}<c:marker val="1"/>{}</c:lineChart>)",
            all_series, axis_ids);
    else if (area)
        plot = fmt::format(R"(<c:areaChart><c:grouping val="standard"/><c:varyColors val="0"/>{}{}</c:areaChart>)",
                           all_series, axis_ids);
    else if (pie)
        plot =
            fmt::format(R"(<c:pieChart><c:varyColors val="1"/>{}<c:firstSliceAng val="0"/></c:pieChart>)", all_series);
    else if (doughnut)
        plot = fmt::format(
            R"(<c:doughnutChart><c:varyColors val="1"/>{}<c:firstSliceAng val="0"/><c:holeSize val="58"/></c:doughnutChart>)",
            all_series);
    else
        plot = fmt::format(
            R"(<c:barChart><c:barDir val="{}"/><c:grouping val="{}"/><c:varyColors val="0"/>{}<c:gapWidth val="80"/>{}{}</c:barChart>)",
            horizontal ? "bar" : "col", stacked ? "stacked" : "clustered", all_series,
            stacked ? R"(<c:overlap val="100"/>)" : "", axis_ids);
    // Pie and doughnut have no axes. Horizontal bars reverse the category axis, which otherwise
    // starts at the bottom, so that the first label is on top. The grid lines are 6350 EMU, half a
    // point, at 25 percent opacity.
    std::string axes;
    if (!circular)
        axes = fmt::format(
            R"(<c:catAx><c:axId val="111111111"/><c:scaling><c:orientation val="{0}"/></c:scaling><c:delete val="0"/><c:axPos val="{1}"/>)"
            R"(<c:numFmt formatCode="General" sourceLinked="0"/><c:majorTickMark val="none"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>)"
            R"(<c:crossAx val="222222222"/><c:crosses val="autoZero"/><c:auto val="1"/><c:lblAlgn val="ctr"/><c:lblOffset val="100"/><c:noMultiLvlLbl val="0"/></c:catAx>)"
            R"(<c:valAx><c:axId val="222222222"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/><c:axPos val="{2}"/>)"
            R"(<c:majorGridlines><c:spPr><a:ln w="6350"><a:solidFill><a:srgbClr val="{3}"><a:alpha val="25000"/></a:srgbClr></a:solidFill></a:ln></c:spPr></c:majorGridlines>)"
            R"(<c:numFmt formatCode="General" sourceLinked="0"/><c:majorTickMark val="none"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>)"
            R"(<c:crossAx val="111111111"/><c:crosses val="autoZero"/><c:crossBetween val="between"/></c:valAx>)",
            horizontal ? "maxMin" : "minMax", horizontal ? "l" : "b", horizontal ? "b" : "l", text_colour);
    // A single series needs no legend, but in a pie or doughnut it is the legend that names the
    // slices.
    const std::string legend =
        circular || series.size() >= 2 ? R"(<c:legend><c:legendPos val="b"/><c:overlay val="0"/></c:legend>)" : "";
    // The text size is in hundredths of a point, so 1200 is 12 points. The externalData id leads
    // through the chart's own relationships to the workbook, which is what makes the numbers
    // editable.
    const std::string chart_part = fmt::format(
        R"({}<c:chartSpace xmlns:c="{}" xmlns:a="{}" xmlns:r="{}"><c:roundedCorners val="0"/><c:chart><c:autoTitleDeleted val="1"/>)"
        R"(<c:plotArea><c:layout/>{}{}<c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr></c:plotArea>{}<c:plotVisOnly val="1"/>)"
        R"(<c:dispBlanksAs val="gap"/></c:chart><c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr><c:txPr><a:bodyPr/><a:lstStyle/>)"
        R"(<a:p><a:pPr><a:defRPr sz="1200"><a:solidFill><a:srgbClr val="{}"/></a:solidFill><a:latin typeface="{}"/></a:defRPr></a:pPr>)"
        R"(<a:endParaRPr lang="en-US"/></a:p></c:txPr><c:externalData r:id="{}"><c:autoUpdate val="0"/></c:externalData></c:chartSpace>)",
        ooxml::declaration, ooxml::chart, ooxml::drawing, ooxml::relationships, plot, axes, legend, text_colour,
        typeface, workbook_id);
    add_part(package, fmt::format("ppt/charts/chart{}.xml", n), chart_part);
    add_part(package, fmt::format("ppt/charts/_rels/chart{}.xml.rels", n), relationships_xml(chart_rels));
    // Content type overrides name a part with a leading slash, unlike the names given to add_part.
    add_content_override(package, fmt::format("/ppt/charts/chart{}.xml", n), std::string(ooxml::chart_type));
    // This id belongs to the slide's relationships, not the chart's, so it is the one the returned
    // frame has to carry.
    const std::string rid = add_relationship(slide_rels, "chart", fmt::format("../charts/chart{}.xml", n));
    return fmt::format(
        R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="{0}" name="Chart {0}"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>)"
        R"({1}<a:graphic><a:graphicData uri="{2}"><c:chart xmlns:c="{2}" r:id="{3}"/></a:graphicData></a:graphic></p:graphicFrame>)",
        id, transform_xml(item, "p"), ooxml::chart, rid);
}

}  // namespace slides
