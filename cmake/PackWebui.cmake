# cmake -DDIST=<page build folder> -DOUTPUT=<zip> -P PackWebui.cmake
# Packs the page's build output into a zip with index.html at its root. Without a build output
# the archive is empty, and the plug-in serves its built-in page instead.
file(REMOVE "${OUTPUT}")
set(entries)
if(IS_DIRECTORY "${DIST}")
    file(GLOB entries RELATIVE "${DIST}" "${DIST}/*")
endif()
if(entries)
    list(SORT entries)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}" --format=zip -- ${entries}
                    WORKING_DIRECTORY "${DIST}" RESULT_VARIABLE status)
else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}" --format=zip --files-from=/dev/null
                    RESULT_VARIABLE status ERROR_QUIET)
endif()
if(NOT status EQUAL 0 OR NOT EXISTS "${OUTPUT}")
    message(FATAL_ERROR "packing the page into ${OUTPUT} failed")
endif()
