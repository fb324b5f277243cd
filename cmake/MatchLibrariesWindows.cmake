# The Windows build of libdivsufsort and liblzma, compiled from Debian's source packages
# (cmake/MatchLibraries.cmake says why). Configuring fetches a source that is missing.

# libdivsufsort: its public header is generated as its own build generates it, for 32-bit indexes.
qm_fetch_source(libdivsufsort libdivsufsort-dev lib/divsufsort.c sais)
file(STRINGS ${sais}/VERSION sais_version LIMIT_COUNT 1)
set(W64BIT "")
set(INCFILE "#include <inttypes.h>")
set(DIVSUFSORT_EXPORT "")
set(DIVSUFSORT_IMPORT "")
set(SAUCHAR_TYPE uint8_t)
set(SAINT32_TYPE int32_t)
set(SAINDEX_TYPE int32_t)
set(SAINT_PRId PRId32)
set(SAINDEX_PRId PRId32)
configure_file(${sais}/include/divsufsort.h.cmake ${CMAKE_BINARY_DIR}/divsufsort/divsufsort.h @ONLY)
file(WRITE ${CMAKE_BINARY_DIR}/divsufsort/config.h
     "#define HAVE_INTTYPES_H 1\n#define HAVE_STDDEF_H 1\n#define HAVE_STDINT_H 1\n"
     "#define HAVE_STDLIB_H 1\n#define HAVE_STRING_H 1\n#define INLINE inline\n"
     "#define PROJECT_VERSION_FULL \"${sais_version}\"\n")
add_library(qm_divsufsort STATIC ${sais}/lib/divsufsort.c ${sais}/lib/sssort.c ${sais}/lib/trsort.c ${sais}/lib/utils.c)
target_include_directories(qm_divsufsort SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/divsufsort)
target_include_directories(qm_divsufsort PRIVATE ${sais}/include)
target_compile_definitions(qm_divsufsort PRIVATE HAVE_CONFIG_H=1)
target_compile_options(qm_divsufsort PRIVATE -w)

# liblzma: the library alone, single-threaded, with the features xz's own build enables.
qm_fetch_source(xz-utils liblzma-dev src/liblzma/api/lzma.h xz_source)
set(xz "${xz_source}/src")
file(GLOB lzma_sources CONFIGURE_DEPENDS
     ${xz}/liblzma/common/*.c ${xz}/liblzma/check/*.c ${xz}/liblzma/lz/*.c ${xz}/liblzma/lzma/*.c
     ${xz}/liblzma/rangecoder/*.c ${xz}/liblzma/delta/*.c ${xz}/liblzma/simple/*.c)
list(FILTER lzma_sources EXCLUDE REGEX "(_mt|outqueue|hardware_cputhreads|hardware_physmem|_small|_tablegen)\\.c$")
add_library(qm_lzma STATIC ${lzma_sources})
target_include_directories(qm_lzma SYSTEM PUBLIC ${xz}/liblzma/api)
target_include_directories(qm_lzma PRIVATE ${xz}/liblzma/common ${xz}/liblzma/check ${xz}/liblzma/lz
                           ${xz}/liblzma/rangecoder ${xz}/liblzma/lzma ${xz}/liblzma/delta ${xz}/liblzma/simple
                           ${xz}/common)
target_compile_definitions(qm_lzma PUBLIC LZMA_API_STATIC)
target_compile_definitions(qm_lzma PRIVATE
  TUKLIB_SYMBOL_PREFIX=lzma_ HAVE_VISIBILITY=0 HAVE_STDBOOL_H HAVE__BOOL HAVE_STDINT_H HAVE_INTTYPES_H
  HAVE_CHECK_CRC32 HAVE_CHECK_CRC64 HAVE_CHECK_SHA256 HAVE_DECODERS HAVE_ENCODERS
  HAVE_DECODER_LZMA1 HAVE_DECODER_LZMA2 HAVE_ENCODER_LZMA1 HAVE_ENCODER_LZMA2
  HAVE_DECODER_DELTA HAVE_ENCODER_DELTA HAVE_DECODER_X86 HAVE_ENCODER_X86
  HAVE_DECODER_ARM HAVE_ENCODER_ARM HAVE_DECODER_ARMTHUMB HAVE_ENCODER_ARMTHUMB
  HAVE_DECODER_ARM64 HAVE_ENCODER_ARM64 HAVE_DECODER_IA64 HAVE_ENCODER_IA64
  HAVE_DECODER_POWERPC HAVE_ENCODER_POWERPC HAVE_DECODER_SPARC HAVE_ENCODER_SPARC
  HAVE_MF_BT2 HAVE_MF_BT3 HAVE_MF_BT4 HAVE_MF_HC3 HAVE_MF_HC4 HAVE_LZIP_DECODER)
target_compile_options(qm_lzma PRIVATE -w)
