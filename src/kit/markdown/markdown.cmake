# The Markdown view: parsed text drawn as elements, streamed appends.
find_package(PkgConfig REQUIRED)
# Debian's libcmark-gfm.pc links the extensions library as well; global, so
# that the benchmark can run the parser bare beside the view.
pkg_check_modules(CMARKGFM REQUIRED IMPORTED_TARGET GLOBAL libcmark-gfm)

target_sources(qm_kit PRIVATE
  markdown/parse.cpp
  markdown/plain_text.cpp
  markdown/nesting.cpp
  markdown/stream.cpp
  markdown/view.cpp)
# The parser is opened at its first use: the headers only, no link.
target_link_libraries(qm_kit PRIVATE qm_lazy_libs)

qm_test(qm_kit_markdown_tests
  SOURCES markdown/tests/parse_test.cpp markdown/tests/stream_test.cpp markdown/tests/stream_random_test.cpp
    markdown/tests/nesting_test.cpp
  DEPS qm_kit)

qm_test(qm_kit_markdown_view_tests GUI
  SOURCES markdown/tests/view_test.cpp
  DEPS qm_kit qm_gui_testing)
