# Web assets from the npm registry, fetched at configure time (cached outside
# the build folder, checked against a pinned SHA-512) and unpacked into the
# build folder; nothing of them is kept in the repository.
#
#   qm_npm_package(<var> NAME lucide-static VERSION 1.62.0 SHA512 <hex>)
#
# sets <var> to the folder that holds the package's files.
function(qm_npm_package var)
  cmake_parse_arguments(arg "" "NAME;VERSION;SHA512" "" ${ARGN})
  string(REPLACE "/" "__" stem "${arg_NAME}")
  set(dest ${PROJECT_BINARY_DIR}/npm/${stem}-${arg_VERSION})
  set(stamp ${dest}/.sha512)
  set(have "")
  if(EXISTS ${stamp})
    file(READ ${stamp} have)
  endif()
  if(NOT have STREQUAL arg_SHA512)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/npm)
    execute_process(
      COMMAND ${QM_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/fetch-npm ${arg_NAME} ${arg_VERSION} ${arg_SHA512} ${dest}
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Could not fetch the npm package ${arg_NAME}@${arg_VERSION}.")
    endif()
    file(WRITE ${stamp} "${arg_SHA512}")
  endif()
  set(${var} ${dest} PARENT_SCOPE)
endfunction()
