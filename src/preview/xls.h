#pragma once

// A legacy binary workbook (xls, xla: BIFF8 records in an OLE2 compound
// file): its sheet names and one sheet's stored cells with the values last
// saved, formula results included. Older BIFF versions and workbooks
// protected by a password are refused.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace preview {

struct XlsCell {
    enum class Type : std::uint8_t { Text, Number, Boolean, Error };
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    Type type = Type::Text;
    // The text, or the error's code text ("#DIV/0!").
    std::string text;
    double number = 0;
    bool boolean = false;
    // The number format of the cell: its id, and its code when the workbook
    // defines it (empty for the built-in ones).
    std::uint16_t format_id = 0;
    std::string_view format_code;
};

struct XlsSheetInfo {
    std::vector<std::string> sheet_names;
    bool date1904 = false;
    // The sheet's used range as its dimensions record gives it, last
    // row and column excluded; all 0 when it records none.
    std::uint32_t first_row = 0;
    std::uint32_t end_row = 0;
    std::uint32_t first_column = 0;
};

// Reads sheet `sheet_index` (the first when past the end) and hands each
// stored cell to `cell`, with what is known of the sheet so far (the names
// and the used range come before the cells), in file order until it
// returns false. Blocks.
using XlsCellSink = std::function<bool(const XlsSheetInfo&, const XlsCell&)>;
[[nodiscard]] base::Result<XlsSheetInfo> read_xls(std::string_view bytes, std::size_t sheet_index,
                                                  const XlsCellSink& cell);

// Whether the bytes begin as a compound document does.
bool is_compound_document(std::string_view bytes);

}  // namespace preview
