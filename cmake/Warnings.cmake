# The warnings every build of the tree compiles with. QM_WARNINGS_AS_ERRORS (off by default; CI
# switches it on) makes each compiler warning, and each warning of the linker, fail the build.
option(QM_WARNINGS_AS_ERRORS "Treat compiler and linker warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(QM_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
  add_link_options(-Wl,--fatal-warnings)
endif()
