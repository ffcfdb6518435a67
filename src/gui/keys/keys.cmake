# Keys and actions: keystrokes, key contexts, the keymap, action types and
# their registry, and dispatch along the focus path.
target_sources(qm_gui PRIVATE
  keys/keystroke.cpp
  keys/key_event.cpp
  keys/key_context.cpp
  keys/action.cpp
  keys/keymap.cpp
  keys/dispatch.cpp)

qm_test(qm_gui_keys_tests
  SOURCES
    keys/tests/keystroke_test.cpp
    keys/tests/key_context_test.cpp
    keys/tests/action_test.cpp
    keys/tests/keymap_test.cpp
    keys/tests/dispatch_test.cpp
    keys/tests/keys_fuzz_test.cpp
  DEPS qm_gui)
