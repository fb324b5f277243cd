# Hardening of the Linux programs, as Debian builds its packages: the C library's fortified
# functions (only with optimisation, which they need) and every symbol bound at start-up with
# the relocations read-only afterwards (bind now, RELRO).
if(NOT WIN32)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,now -Wl,-z,relro)
endif()
