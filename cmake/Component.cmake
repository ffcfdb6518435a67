# qm_component(<name> LEVEL <n> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [STATIC])
#
# Declares the library qm_<name>: shared where QM_SHARED_COMPONENTS is on,
# else (and always with STATIC, for code that must land in each program that
# links it) static. Components are layered: a component
# may link only qm_ components of a strictly lower level, and the configure
# step fails on an upward or sideways link so that the layering cannot rot.
function(qm_component name)
  cmake_parse_arguments(ARG "QT_AUTOMOC;STATIC" "LEVEL" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT DEFINED ARG_LEVEL)
    message(FATAL_ERROR "component ${name} has no LEVEL")
  endif()
  set(target qm_${name})
  foreach(dep IN LISTS ARG_PUBLIC_DEPS ARG_PRIVATE_DEPS)
    if(dep MATCHES "^qm_")
      get_property(dep_level GLOBAL PROPERTY QM_LEVEL_${dep})
      if(dep_level STREQUAL "")
        message(FATAL_ERROR "${target} links ${dep}, which is not declared before it in src/CMakeLists.txt")
      endif()
      if(NOT dep_level LESS ARG_LEVEL)
        message(FATAL_ERROR "${target} (level ${ARG_LEVEL}) may not link ${dep} (level ${dep_level}): components depend only downwards")
      endif()
    endif()
  endforeach()
  # src/CMakeLists.txt adds the components lowest level first, so that a
  # reader meets each layer whole before the ones built on it.
  get_property(highest GLOBAL PROPERTY QM_HIGHEST_LEVEL)
  if(NOT highest STREQUAL "" AND ARG_LEVEL LESS highest)
    message(FATAL_ERROR "${target} (level ${ARG_LEVEL}) is added after a component of level ${highest}: src/CMakeLists.txt adds components lowest level first")
  endif()
  set_property(GLOBAL PROPERTY QM_HIGHEST_LEVEL ${ARG_LEVEL})
  set_property(GLOBAL PROPERTY QM_LEVEL_${target} ${ARG_LEVEL})
  # The include checker reads each component's folder and level from here.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY QM_COMPONENT_LEVELS "${ARG_LEVEL} ${folder} ${target}")
  set_property(GLOBAL APPEND PROPERTY QM_COMPONENT_TARGETS ${target})
  set(kind ${QM_COMPONENT_KIND})
  if(ARG_STATIC)
    set(kind STATIC)
  endif()
  add_library(${target} ${kind} ${ARG_SOURCES})
  # No <target>_EXPORTS definition: every symbol is visible anyway, and the
  # objects then compile with the very command of the static build, so the
  # two kinds share the compiler cache and the precompiled header.
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_definitions(${target} PRIVATE QM_LOG_TARGET="${target}")
  if(ARG_QT_AUTOMOC)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  target_precompile_headers(${target} REUSE_FROM qm_pch)
endfunction()

# qm_write_component_levels(<file>)
#
# Writes one line per component, "<level> <folder under src> <target>", for
# the include checker, so that the levels are written only in the component
# declarations.
function(qm_write_component_levels file)
  get_property(lines GLOBAL PROPERTY QM_COMPONENT_LEVELS)
  list(JOIN lines "\n" text)
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}\n" @ONLY)
endfunction()

# qm_write_component_links(<file>)
#
# Writes one line per link between two targets of the build, "<target>
# <linked target>": every target of every folder, whatever its name, and
# every target it links, so that a component that reaches another through a
# helper target of another name (a link qm_component() never sees) is found
# as well as one added by a later target_link_libraries(). The include
# checker gives every path from a component to another the level test.
function(qm_write_component_links file)
  _qm_targets_below(targets ${PROJECT_SOURCE_DIR})
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(direct ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    set(linked "")
    foreach(dep IN LISTS direct interface)
      if(dep MATCHES "^\\$<LINK_ONLY:(.+)>$")
        set(dep ${CMAKE_MATCH_1})
      endif()
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(aliased ${dep} ALIASED_TARGET)
      if(aliased)
        set(dep ${aliased})
      endif()
      get_target_property(imported ${dep} IMPORTED)
      if(NOT imported AND NOT dep IN_LIST linked)
        list(APPEND linked ${dep})
      endif()
    endforeach()
    foreach(dep IN LISTS linked)
      list(APPEND lines "${target} ${dep}")
    endforeach()
  endforeach()
  list(JOIN lines "\n" text)
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}\n" @ONLY)
endfunction()

# Sets <var> to the targets made in <dir> and every folder below it.
function(_qm_targets_below var dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    _qm_targets_below(below ${folder})
    list(APPEND targets ${below})
  endforeach()
  set(${var} ${targets} PARENT_SCOPE)
endfunction()

# qm_test(<name> SOURCES ... DEPS ... [GUI] [RESOURCE_LOCK <name>])
#
# A GoogleTest executable registered with CTest. Tests always run headless;
# GUI tests get a main() that creates a QApplication on the offscreen platform.
function(qm_test name)
  if(NOT QM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI" "RESOURCE_LOCK" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE qm_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE QM_LOG_TARGET="${name}"
    QM_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}" QM_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  # A precompiled header is used only where it was made with the same
  # options: Qt adds -fPIC and one QT_<module>_LIB definition per module it
  # reaches, so a test reuses the Qt one only when it reaches exactly the
  # modules the framework links, and none when it reaches fewer.
  set(deps ${ARG_DEPS})
  if(ARG_GUI)
    list(APPEND deps qm_test_main_gui)
  endif()
  _qm_qt_modules(modules ${deps})
  if(NOT modules)
    target_precompile_headers(${name} REUSE_FROM qm_pch_test)
  elseif(modules STREQUAL "Core;DBus;Gui;Platform;Svg;Widgets")
    target_precompile_headers(${name} REUSE_FROM qm_pch_test_qt)
  endif()
  # A lock keeps tests that share something of the machine's (fixed ports)
  # from running at once.
  set(lock "")
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  # A login shell that reads a user's profile can take seconds; tests that
  # start agents read the login environment through it.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "SHELL=set:/bin/sh" ${lock})
endfunction()

# qm_engine_test(<name> SOURCES ... DEPS ...)
#
# A GoogleTest executable with its own main() that runs pages in the web
# engine the program ships: the engine needs its flags (and its sandbox off
# when tests run as root) before the application object exists, so no shared
# main() will do.
function(qm_engine_test name)
  if(NOT QM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest)
  target_compile_definitions(${name} PRIVATE QM_LOG_TARGET="${name}"
    QM_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}" QM_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  # The web engine's own code frees with a size its allocation did not
  # have; under the sanitizers that stops the program inside the library.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0:"
      LABELS gui)
endfunction()

# Sets <var> to the sorted list of Qt modules (Core, Gui ...) that the targets
# link, directly or through what the libraries they link link publicly.
function(_qm_qt_modules var)
  set(pending ${ARGN})
  set(seen "")
  set(modules "")
  while(pending)
    list(POP_FRONT pending dep)
    if(dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    if(dep MATCHES "^Qt6::(.+)$")
      list(APPEND modules ${CMAKE_MATCH_1})
    endif()
    # Only what a library links publicly brings its compile options; its
    # private links reach the test's link line alone ($<LINK_ONLY:...>).
    if(TARGET ${dep} AND dep MATCHES "^(qm_|Qt6::)")
      get_target_property(libs ${dep} INTERFACE_LINK_LIBRARIES)
      if(libs)
        list(FILTER libs EXCLUDE REGEX "^\\$<LINK_ONLY:")
        list(FILTER libs INCLUDE REGEX "^(qm_|Qt6::)")
        list(APPEND pending ${libs})
      endif()
    endif()
  endwhile()
  list(REMOVE_DUPLICATES modules)
  list(SORT modules)
  set(${var} ${modules} PARENT_SCOPE)
endfunction()
