# The two ways a third-party library reaches the build: on Linux, Debian's -dev package through
# pkg-config; on Windows, where Debian has no mingw-w64 build, its source, which
# scripts/fetch-source.sh unpacks from Debian's source package at the installed -dev package's
# version into build/NAME-source (scripts/setup.sh runs it; configuring runs it when the folder is
# missing).

# Makes target an interface library that links the pkg-config module pkg.
function(qm_system_library target pkg)
  find_package(PkgConfig REQUIRED)
  string(MAKE_C_IDENTIFIER "QM_PKG_${target}" prefix)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${pkg})
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE PkgConfig::${prefix})
endfunction()

# Sets out_var to build/NAME-source, fetching the source package name (at the version of the
# installed package dev) when its file marker is missing; configuring fails when it cannot be had.
function(qm_fetch_source name dev marker out_var)
  set(dir "${PROJECT_SOURCE_DIR}/build/${name}-source")
  if(NOT EXISTS "${dir}/${marker}")
    message(STATUS "${name} source missing in ${dir}: fetching it from Debian's source package")
    execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-source.sh" ${name} ${dev} "${dir}"
                    RESULT_VARIABLE fetched)
    if(NOT fetched EQUAL 0 OR NOT EXISTS "${dir}/${marker}")
      message(FATAL_ERROR "no ${name} source in ${dir}: run scripts/setup.sh")
    endif()
  endif()
  set(${out_var} "${dir}" PARENT_SCOPE)
endfunction()
