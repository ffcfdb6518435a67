# Compiler cache, linker and warning flags shared by every target.
find_program(QM_CCACHE ccache)
if(QM_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QM_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QM_CCACHE})
endif()

find_program(QM_MOLD mold)
find_program(QM_LLD ld.lld)
if(QM_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(QM_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra)
# Debug sections compressed: a debug and a sanitizer build side by side
# would otherwise take several gigabytes.
add_compile_options(-gz)
add_link_options(-gz)
if(QM_WERROR)
  add_compile_options(-Werror)
endif()

if(QM_SANITIZE)
  # Line tables are all a sanitizer report needs.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
