# Overlays and containers: menus, popovers, dialogs, notifications, tooltips,
# tabs and resizable panels.
target_sources(qm_kit PRIVATE
  popover.cpp
  menu.cpp
  overlay_keys.cpp
  tabs.cpp
  resizable.cpp
  dialog.cpp
  notification.cpp
  tooltip.cpp
  color_picker.cpp
  picker.cpp)

qm_test(qm_kit_overlays_tests GUI
  SOURCES tests/menu_test.cpp tests/tabs_test.cpp tests/resizable_test.cpp
    tests/dialog_test.cpp tests/notification_test.cpp tests/tooltip_test.cpp
    tests/color_picker_test.cpp tests/theme_switch_test.cpp tests/picker_test.cpp
  DEPS qm_kit qm_kit_icon_data qm_gui_testing)
if(TARGET qm_kit_gallery_tests)
  target_sources(qm_kit_gallery_tests PRIVATE tests/gallery_overlays.cpp)
endif()
