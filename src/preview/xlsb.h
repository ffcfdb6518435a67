#pragma once

// The binary records (BIFF12) of an xlsb workbook's parts: the sheet list,
// the shared texts, the cell formats and one sheet's stored cells. Finding
// the parts inside the ZIP container is the caller's; nothing here opens a
// file.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace preview {

struct XlsbSheetEntry {
    std::string name;
    // The relation naming the sheet's part in the workbook's relations.
    std::string relation;
};

struct XlsbWorkbook {
    std::vector<XlsbSheetEntry> sheets;
    bool date1904 = false;
};
[[nodiscard]] base::Result<XlsbWorkbook> read_xlsb_workbook(std::string_view part);

[[nodiscard]] base::Result<std::vector<std::string>> read_xlsb_shared_texts(std::string_view part);

struct XlsbStyles {
    // The number format of each cell format, by the cell's style index.
    std::vector<std::uint16_t> cell_formats;
    // The format codes the workbook defines, by format id.
    std::map<std::uint16_t, std::string> codes;
};
XlsbStyles read_xlsb_styles(std::string_view part);

struct XlsbCell {
    enum class Type : std::uint8_t { Text, Number, Boolean, Error };
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    Type type = Type::Text;
    std::string text;
    double number = 0;
    bool boolean = false;
    std::uint32_t style = 0;
};

struct XlsbExtent {
    std::uint32_t first_row = 0;
    std::uint32_t last_row = 0;
    std::uint32_t first_column = 0;
    bool declared = false;
};

// Hands each stored cell, in file order, to `cell` with the sheet's
// declared extent (which comes first), until it returns false.
using XlsbCellSink = std::function<bool(const XlsbExtent&, const XlsbCell&)>;
[[nodiscard]] base::Result<XlsbExtent> read_xlsb_sheet(std::string_view part, const std::vector<std::string>& texts,
                                                       const XlsbCellSink& cell);

}  // namespace preview
