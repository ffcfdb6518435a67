#pragma once

// The cell encodings that the binary workbook formats share: both store
// numbers in the compact "RK" form and errors as the same one-byte codes.

#include <bit>
#include <cstdint>
#include <string>

namespace preview {

// A number packed into 30 bits: an integer or the top of a double, perhaps
// divided by 100.
inline double rk_number(std::uint32_t rk) {
    const double value = rk & 2 ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                                : std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
    return rk & 1 ? value / 100 : value;
}

// The text a spreadsheet shows for an error cell's code.
inline std::string cell_error_text(std::uint8_t code) {
    switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        default:
            return "#DATA!";
    }
}

}  // namespace preview
