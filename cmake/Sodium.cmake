# libsodium, the library patch signatures are made and checked with (Ed25519), as the target
# qm_sodium.
#
# Linux links Debian's libsodium-dev. Debian has no libsodium for mingw-w64, so the Windows build
# compiles the source of the same version, which scripts/fetch-source.sh unpacks from Debian's
# source package into build/libsodium-source (scripts/setup.sh runs it; configuring runs it when
# the folder is missing). Every C file of the library is compiled as portable C: without the
# processor-specific code paths (their files compile to nothing without the HAVE_* switches a
# configure script would set), so both targets sign with the reference code. Ed25519 is
# deterministic, so both make the same signature whatever the code path.
if(WIN32)
  qm_fetch_source(libsodium libsodium-dev src/libsodium/include/sodium.h QM_SODIUM_SOURCE)
  set(sodium_lib "${QM_SODIUM_SOURCE}/src/libsodium")
  # The version header a configure script would write, from the numbers configure.ac holds.
  file(STRINGS "${QM_SODIUM_SOURCE}/configure.ac" sodium_init REGEX "^AC_INIT\\(\\[libsodium\\],\\[")
  string(REGEX REPLACE "^AC_INIT\\(\\[libsodium\\],\\[([0-9.]+)\\].*" "\\1" VERSION "${sodium_init}")
  file(STRINGS "${QM_SODIUM_SOURCE}/configure.ac" sodium_major REGEX "^SODIUM_LIBRARY_VERSION_MAJOR=")
  file(STRINGS "${QM_SODIUM_SOURCE}/configure.ac" sodium_minor REGEX "^SODIUM_LIBRARY_VERSION_MINOR=")
  string(REGEX REPLACE ".*=" "" SODIUM_LIBRARY_VERSION_MAJOR "${sodium_major}")
  string(REGEX REPLACE ".*=" "" SODIUM_LIBRARY_VERSION_MINOR "${sodium_minor}")
  set(SODIUM_LIBRARY_MINIMAL_DEF "")
  # The public headers with it, in one folder of the build, as an installed libsodium has them.
  set(sodium_generated "${CMAKE_BINARY_DIR}/libsodium-include")
  file(COPY "${sodium_lib}/include/" DESTINATION "${sodium_generated}" PATTERN "*.in" EXCLUDE)
  configure_file("${sodium_lib}/include/sodium/version.h.in" "${sodium_generated}/sodium/version.h" @ONLY)

  file(GLOB_RECURSE sodium_sources CONFIGURE_DEPENDS ${sodium_lib}/*.c)
  add_library(qm_sodium STATIC ${sodium_sources})
  target_include_directories(qm_sodium SYSTEM PUBLIC ${sodium_generated})
  target_include_directories(qm_sodium PRIVATE ${sodium_generated}/sodium)
  target_compile_definitions(qm_sodium PUBLIC SODIUM_STATIC=1)
  target_compile_definitions(qm_sodium PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1 _WIN32_WINNT=0x0601)
  # Its random bytes come from RtlGenRandom (advapi32).
  target_link_libraries(qm_sodium PUBLIC advapi32)
  # Third-party code: its warnings are not this project's to fix.
  target_compile_options(qm_sodium PRIVATE -w)
else()
  qm_system_library(qm_sodium libsodium)
endif()
