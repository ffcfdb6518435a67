# Writes OUTPUT, a C++ source holding the extension's files as byte arrays,
# from SOURCE_DIR and the relative paths in FILES (separated by "|").
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(rows "")
set(index 0)
foreach(name IN LISTS files)
  file(READ "${SOURCE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "alignas(8) const unsigned char file_${index}[] = {${bytes}0};\n")
  string(APPEND rows "    {\"${name}\", {reinterpret_cast<const char*>(file_${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from the extension's folder at build time.\n"
"#include \"chrome_link/chrome_extension.h\"\n\n"
"namespace browser {\n\nnamespace {\n\n${arrays}\n}  // namespace\n\n"
"const std::vector<ExtensionFile>& extension_files() {\n"
"    static const std::vector<ExtensionFile> table = {\n${rows}    };\n    return table;\n}\n\n"
"}  // namespace browser\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
