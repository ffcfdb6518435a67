#pragma once

// The control bytes that begin, end or cancel a sequence in a program's
// output, as every reader of that output names them.

namespace terminal::control {

inline constexpr char ESC = '\x1b';
inline constexpr char BEL = '\x07';
// Cancel and substitute: either ends any sequence under way.
inline constexpr char CAN = '\x18';
inline constexpr char SUB = '\x1a';
inline constexpr char DEL = '\x7f';

}  // namespace terminal::control
