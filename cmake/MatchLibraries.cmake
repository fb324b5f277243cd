# libdivsufsort (suffix arrays) and liblzma (LZMA2), the libraries of the match coder, as the
# targets qm_divsufsort and qm_lzma.
#
# Linux links Debian's libdivsufsort-dev and liblzma-dev. Debian has no mingw-w64 build of
# either, so the Windows build compiles the source of the same versions, which
# scripts/fetch-source.sh unpacks from Debian's source packages (libdivsufsort, xz-utils) into
# build/libdivsufsort-source and build/xz-utils-source. Only the library code is compiled,
# single-threaded, so that both targets code with the same C.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/MatchLibrariesWindows.cmake)
else()
  qm_system_library(qm_divsufsort libdivsufsort)
  qm_system_library(qm_lzma liblzma)
endif()
