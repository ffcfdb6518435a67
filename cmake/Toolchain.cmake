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
# GCC runs these analyses only when optimising, and then reports values
# inside std::optional that are never read, and strings joined or moved
# (into an error's context, a literal before a string) as copied out of
# bounds. Files compiled in batches inline more into one another, so the
# reports move from file to file; they are turned off for every file. The
# Debug build never sees them.
set(QM_OPTIMISED_GCC $<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>)
add_compile_options($<${QM_OPTIMISED_GCC}:-Wno-maybe-uninitialized>
  $<${QM_OPTIMISED_GCC}:-Wno-array-bounds> $<${QM_OPTIMISED_GCC}:-Wno-stringop-overread>
  $<${QM_OPTIMISED_GCC}:-Wno-stringop-overflow> $<${QM_OPTIMISED_GCC}:-Wno-restrict>)

# The optimised build puts every function and datum in a section of its own
# so that the linker drops what nothing reaches: the program links every
# component whole, and what it never calls would otherwise lie in its file
# among what it does, mapped in with it page by page.
set(QM_OPTIMISED $<NOT:$<CONFIG:Debug>>)
add_compile_options($<${QM_OPTIMISED}:-ffunction-sections> $<${QM_OPTIMISED}:-fdata-sections>)
add_link_options($<${QM_OPTIMISED}:-Wl,--gc-sections>)

if(QM_SANITIZE)
  # Line tables are all a sanitizer report needs.
  # The null, alignment and dynamic-type checks are left out: they sit on
  # nearly every member access and made four fifths of each object's data and
  # half its code (an executable of a component's tests grew to hundreds of
  # megabytes), while a null access still stops under ASan with its stack.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null,alignment,vptr -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
