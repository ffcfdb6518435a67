# Controls: buttons, inputs, toggles, sliders, spinners, scroll bars and the
# icon set.
target_sources(qm_kit PRIVATE button.cpp)

qm_test(qm_kit_controls_tests GUI
  SOURCES tests/button_test.cpp
  DEPS qm_kit qm_gui_testing)
if(TARGET qm_kit_controls_tests)
  set_target_properties(qm_kit_controls_tests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
