/*
 * Reads a chart's XML into a JSON record, and reads series back out of such records as plain
 * numbers. On the way in, read_chart finds the plot area, takes the first chart element in it and
 * collects names, labels and values from its series through point_texts. On the way out,
 * record_series and record_numbers accept JSON of any shape and fall back to empty text, an empty
 * list or 0.
 */
#include "slides/import/chart.h"

#include <cmath>

#include <fmt/format.h>

namespace slides {

namespace {

std::optional<std::string> chart_kind(XmlNode chart) {
    const std::string_view name = local_name(chart);
    if (name == "lineChart" || name == "line3DChart" || name == "scatterChart") return "line";
    if (name == "areaChart" || name == "area3DChart") return "area";
    if (name == "pieChart" || name == "pie3DChart") return "pie";
    if (name == "doughnutChart") return "donut";
    if (name == "barChart" || name == "bar3DChart") {
        // Direction is tested before grouping, so a horizontal bar chart gives "hbar" even when it
        // is stacked.
        if (attribute(child_element(chart, ns::c, "barDir"), "val") == std::optional<std::string_view>("bar"))
            return "hbar";
        const auto grouping = attribute(child_element(chart, ns::c, "grouping"), "val");
        // Leaving off the first letter lets one search match both "stacked" and "percentStacked".
        if (grouping && grouping->find("tacked") != std::string_view::npos) return "stacked";
        return "bar";
    }
    return std::nullopt;
}

XmlNode first_present(XmlNode element, std::string_view first, std::string_view second) {
    if (const XmlNode found = child_element(element, ns::c, first)) return found;
    return child_element(element, ns::c, second);
}

}  // namespace

// Each c:pt adds exactly one text, empty when it has no c:v, so a point without a value still
// holds its position. A null element gives an empty list, so callers can pass a failed lookup
// straight in.
std::vector<std::string> point_texts(XmlNode element) {
    std::vector<std::string> texts;
    if (!element) return texts;
    auto take = [&](XmlNode node) {
        if (!is_element(node, ns::c, "pt")) return;
        const XmlNode value = child_element(node, ns::c, "v");
        texts.emplace_back(value ? first_child_text(value).value_or("") : "");
    };
    take(element);
    for_each_descendant(element, [&](XmlNode node) {
        take(node);
        return true;
    });
    return texts;
}

std::optional<base::Json> read_chart(std::string_view text) {
    const auto document = parse_xml(text);
    if (!document) return std::nullopt;
    XmlNode plot_area;
    for_each_descendant(**document, [&](XmlNode node) {
        if (!is_element(node, ns::c, "plotArea")) return true;
        plot_area = node;
        return false;
    });
    if (!plot_area) return std::nullopt;
    XmlNode chart;
    // Later chart elements in the plot area are ignored: a bar chart followed by a line chart is
    // carried as bars alone.
    for (XmlNode child = first_child_element(plot_area); child; child = next_element(child)) {
        const std::string_view name = local_name(child);
        if (name.size() >= 5 && name.ends_with("Chart")) {
            chart = child;
            break;
        }
    }
    if (!chart) return std::nullopt;
    const auto kind = chart_kind(chart);
    if (!kind) return std::nullopt;

    std::vector<std::string> labels;
    base::Json series = base::Json::array();
    std::size_t longest = 0;
    for (XmlNode ser = first_child_element(chart); ser; ser = next_element(ser)) {
        if (!is_element(ser, ns::c, "ser")) continue;
        std::vector<std::string> categories = point_texts(first_present(ser, "cat", "xVal"));
        // The longest category list among the series labels the whole chart; on a tie the earlier
        // one stays.
        if (categories.size() > labels.size()) labels = std::move(categories);
        base::Json values = base::Json::array();
        for (const std::string& point : point_texts(first_present(ser, "val", "yVal"))) {
            // Text that is no number counts as 0, while a parsed infinity or NaN becomes null,
            // since JSON numbers can hold neither. Both keep the point's place.
            const double value = parse_number(point).value_or(0);
            if (std::isfinite(value))
                values.push_back(value);
            else
                values.push_back(nullptr);
        }
        longest = std::max(longest, values.size());
        const std::vector<std::string> names = point_texts(child_element(ser, ns::c, "tx"));
        base::Json entry = base::Json::object();
        entry["name"] = names.empty() ? std::string() : names.front();
        entry["values"] = std::move(values);
        series.push_back(std::move(entry));
    }
    if (series.empty()) return std::nullopt;
    // Without categories the points are numbered: series of 3 and 5 values give the labels "1" to
    // "5".
    if (labels.empty())
        for (std::size_t i = 1; i <= longest; ++i) labels.push_back(fmt::format("{}", i));
    base::Json record = base::Json::object();
    record["type"] = *kind;
    record["labels"] = labels;
    record["series"] = std::move(series);
    return record;
}

// Whatever is not a finite number becomes 0 instead of being dropped, so positions still match the
// labels: [3, null, "x"] gives 3, 0, 0.
std::vector<double> record_numbers(const base::Json& elements) {
    std::vector<double> numbers;
    if (!elements.is_array()) return numbers;
    for (const base::Json& element : elements) {
        double value = 0;
        if (element.is_number()) value = element.get<double>();
        numbers.push_back(std::isfinite(value) ? value : 0);
    }
    return numbers;
}

std::pair<std::string, std::vector<double>> record_series(const base::Json& entry) {
    std::pair<std::string, std::vector<double>> out;
    if (!entry.is_object()) return out;
    if (const auto name = entry.find("name"); name != entry.end() && name->is_string())
        out.first = name->get<std::string>();
    if (const auto values = entry.find("values"); values != entry.end() && values->is_array())
        out.second = record_numbers(*values);
    return out;
}

}  // namespace slides
