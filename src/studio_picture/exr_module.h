#pragma once

// Between the program and its OpenEXR module (quillmarch-exr.so): OpenEXR
// and the libraries it needs are opened with the first EXR picture, not at
// every start. Only plain C types cross, as the module links OpenEXR alone.

#include <cstddef>
#include <cstdint>

namespace studio::exr_module {

// Asked once the picture's size is known, before its pixels are read: the
// place for width × height RGBA pixels, row after row, or null to stop
// (the asker keeps its reason).
using TakeSize = std::uint8_t* (*)(void* asker, std::uint64_t width, std::uint64_t height);

enum Outcome : int { Read = 0, Refused = 1, Failed = 2, NoPixels = 3 };

// Reads the picture in `bytes`, each channel brought to display values. On
// Failed, `failure` holds the library's words, cut to fit.
using ReadEntry = Outcome (*)(const char* bytes, std::size_t size, TakeSize take_size, void* asker, char* failure,
                              std::size_t failure_size);

inline constexpr const char* entry_name = "quillmarch_read_exr";
inline constexpr const char* file_name = "quillmarch-exr.so";

}  // namespace studio::exr_module
