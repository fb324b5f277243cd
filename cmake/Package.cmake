# The packages CPack makes from the install rules: a .deb on Linux, a .zip on Windows, named with
# the project version. `cpack` in a build folder writes it into that folder's packages/.
set(CPACK_PACKAGE_NAME quillmend)
set(CPACK_PACKAGE_VENDOR "Quillmend")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make and apply binary patches for game catalog archives")
# The long description, in lines of at most 80 characters for Debian's tools.
set(CPACK_PACKAGE_DESCRIPTION
"Quillmend compares an old and a new release of a game's catalog archive (.CAT)
and writes a small patch (.pat) that carries only the changed files. Applying
the patch rebuilds the new catalog beside the old one and puts it in place only
when everything has been rebuilt.
.
The package has the author's dialog (quillmend, GTK 3), which also applies a
patch without a window as an updater does, and quillmend-cli, which creates,
inspects and applies patches and packs and unpacks catalogs from the command
line.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Quillmend-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The install runs with DESTDIR and the real prefix, so that paths written at install time
  # (the desktop entry's launcher) are those of the installed package.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs need, found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
