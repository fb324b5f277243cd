# zstd, the library delta patches are coded with, as the target qm_zstd.
#
# Linux links Debian's libzstd-dev. Debian has no zstd for mingw-w64, so the Windows build compiles
# the source of the same version, which scripts/fetch-source.sh unpacks from Debian's source
# package into build/zstd-source (scripts/setup.sh runs it; configuring runs it when the folder is
# missing). Only what compressing and decompressing need is compiled, single-threaded, without the
# legacy formats and without assembly, so that both targets code with the same C.
if(WIN32)
  set(QM_ZSTD_SOURCE "${PROJECT_SOURCE_DIR}/build/zstd-source" CACHE PATH
      "zstd's source, unpacked from Debian's source package")
  if(NOT EXISTS "${QM_ZSTD_SOURCE}/lib/zstd.h")
    message(STATUS "zstd source missing in ${QM_ZSTD_SOURCE}: fetching it from Debian's source package")
    execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-source.sh" zstd libzstd-dev "${QM_ZSTD_SOURCE}"
                    RESULT_VARIABLE fetched)
    if(NOT fetched EQUAL 0 OR NOT EXISTS "${QM_ZSTD_SOURCE}/lib/zstd.h")
      message(FATAL_ERROR "no zstd source in ${QM_ZSTD_SOURCE}: run scripts/setup.sh")
    endif()
  endif()
  set(zstd_lib "${QM_ZSTD_SOURCE}/lib")
  file(GLOB zstd_sources CONFIGURE_DEPENDS
       ${zstd_lib}/common/*.c ${zstd_lib}/compress/*.c ${zstd_lib}/decompress/*.c)
  list(FILTER zstd_sources EXCLUDE REGEX "/(zstdmt_compress|pool|threading)\\.c$")
  add_library(qm_zstd STATIC ${zstd_sources})
  target_include_directories(qm_zstd SYSTEM PUBLIC ${zstd_lib})
  target_compile_definitions(qm_zstd PRIVATE
    XXH_NAMESPACE=ZSTD_ ZSTD_LEGACY_SUPPORT=0 ZSTD_DISABLE_ASM ZSTD_NO_TRACE DEBUGLEVEL=0)
  # Third-party code: its warnings are not this project's to fix.
  target_compile_options(qm_zstd PRIVATE -w)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QM_ZSTD REQUIRED IMPORTED_TARGET libzstd)
  add_library(qm_zstd INTERFACE)
  target_link_libraries(qm_zstd INTERFACE PkgConfig::QM_ZSTD)
endif()
