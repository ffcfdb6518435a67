# Icons and assets, labels, links and the small widgets.
target_sources(qm_ui PRIVATE
  tip.cpp
  time_labels.cpp
  keystrokes.cpp
  links.cpp
  home_path.cpp
  file_icons.cpp)

qm_test(qm_ui_chrome_tests
  SOURCES
    tests/tip_test.cpp
    tests/labels_test.cpp
    tests/links_test.cpp
    tests/file_icons_test.cpp
  DEPS qm_ui qm_runtime_testing)
if(TARGET qm_ui_chrome_tests)
  # Qt's -fPIC reaches the tests through the widgets; the executables' shared
  # header was made without it.
  set_target_properties(qm_ui_chrome_tests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
