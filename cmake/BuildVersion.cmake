# Writes the version header: the project's version and, where git knows it,
# the commit the sources are at. Run at every build (not only when CMake
# configures), and rewritten only when the text changes, so an unchanged
# commit rebuilds nothing.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DTEMPLATE=... -DOUTPUT=... -P BuildVersion.cmake
set(TAVI_VERSION_TEXT ${VERSION})
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
        WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND commit)
        set(TAVI_VERSION_TEXT "${VERSION} (${commit})")
    endif()
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
