# cmake -DSOURCE=page.1 -DOUTPUT=page.1.gz -DVERSION=x.y.z -P ManPage.cmake
# A manual page as installed: the version put into its title line ("Quillmend" becomes
# "Quillmend x.y.z"), compressed with gzip -9n as Debian wants (no name or time stamp inside, so
# the same page gives the same bytes).
file(READ ${SOURCE} page)
string(REGEX REPLACE "^(\\.TH [^\n]* )\"Quillmend\"" "\\1\"Quillmend ${VERSION}\"" page "${page}")
if(NOT page MATCHES "^\\.TH [^\n]*\"Quillmend ${VERSION}\"")
  message(FATAL_ERROR "${SOURCE}: the title line names no \"Quillmend\" to put the version into")
endif()
get_filename_component(name ${SOURCE} NAME)
set(plain ${OUTPUT}.tmp/${name})
file(WRITE ${plain} "${page}")
execute_process(COMMAND gzip -9n -c ${plain} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${OUTPUT}.tmp)
if(failed)
  message(FATAL_ERROR "gzip failed on ${plain}")
endif()
