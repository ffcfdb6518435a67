#pragma once

// A chart part as the chart record the deck page draws: its kind, its
// category labels and its series of numbers, nothing of its looks.
// {"type": ..., "labels": [...], "series": [{"name": ..., "values": [...]}]}

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "slides/import/xml.h"

namespace slides {

// None when the part is no chart this import can carry.
std::optional<base::Json> read_chart(std::string_view text);
// The cached c:pt texts of the element and its descendants, in document
// order.
std::vector<std::string> point_texts(XmlNode element);
std::pair<std::string, std::vector<double>> record_series(const base::Json& entry);
std::vector<double> record_numbers(const base::Json& elements);

}  // namespace slides
