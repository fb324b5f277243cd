# zstd, the library delta patches are coded with, as the target qm_zstd.
#
# Linux links Debian's libzstd-dev. Debian has no zstd for mingw-w64, so the Windows build compiles
# the source of the same version, which scripts/fetch-source.sh unpacks from Debian's source
# package into build/zstd-source (scripts/setup.sh runs it; configuring runs it when the folder is
# missing). Only what compressing and decompressing need is compiled, single-threaded, without the
# legacy formats and without assembly, so that both targets code with the same C.
if(WIN32)
  qm_fetch_source(zstd libzstd-dev lib/zstd.h QM_ZSTD_SOURCE)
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
  qm_system_library(qm_zstd libzstd)
endif()
