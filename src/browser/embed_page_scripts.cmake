# Writes OUTPUT, a C++ source holding the page scripts OVERLAY and AGENT as
# text, so that they stay real scripts in the tree and are built in.
file(READ "${OVERLAY}" overlay HEX)
file(READ "${AGENT}" agent HEX)
foreach(name IN ITEMS overlay agent)
  string(LENGTH "${${name}}" digits)
  math(EXPR ${name}_size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," ${name}_bytes "${${name}}")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from the page scripts at build time.\n"
"#include <string>\n#include \"browser/page_actions.h\"\n\n"
"namespace browser {\n\nnamespace {\n\n"
"const unsigned char overlay_bytes[] = {${overlay_bytes}0};\n"
"const unsigned char agent_bytes[] = {${agent_bytes}0};\n\n}  // namespace\n\n"
"std::string_view overlay_script() { return {reinterpret_cast<const char*>(overlay_bytes), ${overlay_size}}; }\n"
"std::string_view agent_script() { return {reinterpret_cast<const char*>(agent_bytes), ${agent_size}}; }\n"
"std::string_view page_source() {\n"
"    static const std::string source = std::string(overlay_script()) + \";\" + std::string(agent_script());\n"
"    return source;\n}\n\n}  // namespace browser\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
