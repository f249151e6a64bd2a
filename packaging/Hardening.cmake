# The hardening Debian builds its programs with: position-independent executables, a
# stack protector, read-only relocations bound at start, and checked string and memory
# calls (which need optimisation, so Release builds only). The sanitizer and fuzz builds
# bring their own checks and stay as they are.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT WAVPEEK_SANITIZE AND NOT WAVPEEK_BUILD_FUZZ)
  add_compile_options(-fstack-protector-strong
                      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro,-z,now)
endif()
