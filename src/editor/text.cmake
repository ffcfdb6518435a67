# The text model: what the element edits, headless.
target_sources(qm_editor PRIVATE
  unicode.cpp
  selection.cpp
  motion.cpp
  history.cpp
  buffer.cpp
  folds.cpp)

qm_test(qm_editor_text_tests
  SOURCES
    tests/rope_test.cpp
    tests/buffer_test.cpp
    tests/motion_test.cpp
    tests/folds_test.cpp
  DEPS qm_editor qm_runtime_testing)
