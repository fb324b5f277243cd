# What `cmake --install` puts where. Linux: the GNU installation folders (programs, manual pages,
# the desktop entry with its launcher and icons, the MIME type of patches, bash completion and
# the documents Debian wants). Windows: one flat folder with both programs, the users' README as
# text and a sample option file.

# Folders made by the install are 0755 whatever the umask of whoever builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  install(TARGETS quillmend quillmend-cli RUNTIME DESTINATION .)
  # Windows text: CR LF line ends, so that every editor shows the lines.
  # The README for the programs' users (the developers' README.md stays with the source).
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt ${PROJECT_BINARY_DIR}/dist/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/Quillmend-sample.ini ${PROJECT_BINARY_DIR}/dist/Quillmend-sample.ini
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/dist/README.txt ${PROJECT_BINARY_DIR}/dist/Quillmend-sample.ini DESTINATION .)
  return()
endif()

include(GNUInstallDirs)
set(qm_linux ${PROJECT_SOURCE_DIR}/packaging/linux)
set(qm_dist ${PROJECT_BINARY_DIR}/dist)
set(qm_docdir ${CMAKE_INSTALL_DATADIR}/doc/quillmend)
set(qm_launcherdir ${CMAKE_INSTALL_LIBEXECDIR}/quillmend)

install(TARGETS quillmend quillmend-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages, with the version in their title line, compressed.
set(man_pages)
foreach(page quillmend.1 quillmend-cli.1)
  add_custom_command(OUTPUT ${qm_dist}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/docs/${page} -DOUTPUT=${qm_dist}/${page}.gz
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Manual page ${page}")
  list(APPEND man_pages ${qm_dist}/${page}.gz)
endforeach()

# The icon at the sizes desktops look for, drawn from the one scalable picture.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_sizes 16 22 24 32 48 64 128 256)
set(icons)
foreach(size IN LISTS icon_sizes)
  set(png ${qm_dist}/icons/${size}x${size}/quillmend.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qm_dist}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${PROJECT_SOURCE_DIR}/resources/quillmend.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/quillmend.svg
    COMMENT "Icon ${size}x${size}")
  list(APPEND icons ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/quillmend.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The document icon of patches, named after their MIME type.
install(FILES ${PROJECT_SOURCE_DIR}/resources/quillmend-patch.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes RENAME application-x-quillmend-patch.svg)

# The Debian changelog of this version (a native package's changelog.gz).
string(TIMESTAMP qm_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${qm_dist}/changelog CONTENT
"quillmend (${PROJECT_VERSION}) unstable; urgency=medium

  * Quillmend ${PROJECT_VERSION}, packaged from its source tree.

 -- ${QM_MAINTAINER}  ${qm_changelog_date}
")
add_custom_command(OUTPUT ${qm_dist}/changelog.gz
  COMMAND gzip -9n -c ${qm_dist}/changelog > ${qm_dist}/changelog.gz
  DEPENDS ${qm_dist}/changelog VERBATIM)

add_custom_target(install_files ALL DEPENDS ${man_pages} ${icons} ${qm_dist}/changelog.gz)

install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The launcher finds the programs relative to itself, so the installed tree may be moved.
file(RELATIVE_PATH bin_from_launcher /${qm_launcherdir} /${CMAKE_INSTALL_BINDIR})
set(BIN_FROM_LAUNCHER ${bin_from_launcher})
configure_file(${qm_linux}/quillmend-desktop.in ${qm_dist}/quillmend-desktop @ONLY)
install(PROGRAMS ${qm_dist}/quillmend-desktop DESTINATION ${qm_launcherdir})

# The desktop entry names the launcher by its full path, which is known only when installing
# (a package installs under a prefix of its own).
install(CODE "
  set(LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${qm_launcherdir}/quillmend-desktop\")
  configure_file(\"${qm_linux}/quillmend.desktop.in\" \"${qm_dist}/quillmend.desktop\" @ONLY)
")
install(FILES ${qm_dist}/quillmend.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${qm_linux}/quillmend-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME quillmend.xml)
install(FILES ${qm_linux}/quillmend-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quillmend-cli)

# The README for the programs' users (the developers' README.md stays with the source).
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt ${qm_dist}/README @ONLY)
install(FILES ${qm_dist}/README ${qm_linux}/copyright ${qm_dist}/changelog.gz DESTINATION ${qm_docdir})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/Quillmend-sample.ini DESTINATION ${qm_docdir}/examples)
