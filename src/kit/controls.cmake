# Controls: buttons, inputs, toggles, sliders, spinners, scroll bars and the
# icon set.
target_sources(qm_kit PRIVATE
  appearance.cpp widget_style.cpp button.cpp copy_button.cpp label.cpp text_field.cpp toggles.cpp indicators.cpp slider.cpp scrollbar.cpp
  icons.cpp looks.cpp key_hint.cpp)

# The icon files, fetched pinned from the npm registry and embedded in a
# target of their own that only programs and tests link.
include(icons.cmake)
qm_npm_package(qm_kit_lucide NAME lucide-static VERSION 1.62.0
  SHA512 581640fe6d8fbe41693061c3b6c05c9393f603d1b87a12e562ee06c30202726126d41bd85608f4d25083c4a4562e56cc94e89b2da8b0750f3c1b9a479125a0c0)
qm_npm_package(qm_kit_lucide_github NAME lucide-static VERSION 0.469.0
  SHA512 adabd3819a1d2152cee77ac9ca322ad22b82447b3e9237777407ce7136c0e352820df772d0fb7a31ef1a92485d6b78d1a5b2318ca7b53e96193a0d9e42723f94)
set(qm_kit_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icon_files)
set(qm_kit_icon_files)
foreach(name ${qm_kit_icon_names})
  if(name STREQUAL "close")
    set(source ${qm_kit_lucide}/icons/x.svg)
  elseif(name STREQUAL "github")
    set(source ${qm_kit_lucide_github}/icons/github.svg)
  else()
    set(source ${qm_kit_lucide}/icons/${name}.svg)
  endif()
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "The icon \"${name}\" is not in the icon package (${source}).")
  endif()
  configure_file(${source} ${qm_kit_icon_dir}/icons/${name}.svg COPYONLY)
  list(APPEND qm_kit_icon_files ${qm_kit_icon_dir}/icons/${name}.svg)
endforeach()
add_library(qm_kit_icon_data STATIC icon_data.cpp)
qt_add_resources(qm_kit_icon_data qm_kit_icons
  PREFIX /quillmarch
  BASE ${qm_kit_icon_dir}
  FILES ${qm_kit_icon_files})
target_link_libraries(qm_kit_icon_data PRIVATE Qt6::Core)
set_property(GLOBAL PROPERTY QM_LEVEL_qm_kit_icon_data 5)

qm_test(qm_kit_controls_tests GUI
  SOURCES tests/button_test.cpp tests/icons_test.cpp tests/controls_test.cpp tests/appearance_test.cpp
  DEPS qm_kit qm_kit_icon_data qm_gui_testing)
if(TARGET qm_kit_controls_tests)
  target_compile_definitions(qm_kit_controls_tests PRIVATE QM_SOURCE_ROOT="${PROJECT_SOURCE_DIR}/src")
endif()

# The gallery: screenshots of every component in both themes, written to
# <build>/gallery for a person to look at.
qm_test(qm_kit_gallery_tests GUI
  SOURCES tests/gallery_test.cpp tests/gallery_controls.cpp
  DEPS qm_kit qm_kit_icon_data qm_theme_font_data qm_gui_testing)
if(TARGET qm_kit_gallery_tests)
  target_compile_definitions(qm_kit_gallery_tests PRIVATE QM_GALLERY_DIR="${PROJECT_BINARY_DIR}/gallery")
endif()
