# Writes OUTPUT, a C++ source holding each page script of NAMES (DIR/<name>.js)
# as the text of browser::<name>_script(), so that they stay real scripts in
# the tree and are built in. HEADERS declare the functions.
string(REPLACE "|" ";" names "${NAMES}")
string(REPLACE "|" ";" headers "${HEADERS}")
set(includes "#include <string>\n")
foreach(header IN LISTS headers)
  string(APPEND includes "#include \"${header}\"\n")
endforeach()
set(arrays "")
set(functions "")
foreach(name IN LISTS names)
  file(READ "${DIR}/${name}.js" text HEX)
  string(LENGTH "${text}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${text}")
  string(APPEND arrays "const unsigned char ${name}_bytes[] = {${bytes}0};\n")
  string(APPEND functions
    "std::string_view ${name}_script() { return {reinterpret_cast<const char*>(${name}_bytes), ${size}}; }\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from the page scripts at build time.\n"
"${includes}\n"
"namespace browser {\n\nnamespace {\n\n${arrays}\n}  // namespace\n\n${functions}"
"std::string_view page_source() {\n"
"    static const std::string source = std::string(overlay_script()) + \";\" + std::string(agent_script());\n"
"    return source;\n}\n\n}  // namespace browser\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
