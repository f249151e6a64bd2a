# The hardening Debian builds its programs with: position-independent executables, a
# stack protector, read-only relocations bound at start, and checked string and memory
# calls. The checked calls need optimisation, and the sanitizers bring checks of their
# own that do not mix with them, so only optimised builds without sanitizers get those.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro,-z,now)

if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT WAVPEEK_SANITIZE
   AND NOT WAVPEEK_BUILD_FUZZ)
  add_compile_options(-D_FORTIFY_SOURCE=2)
endif()
