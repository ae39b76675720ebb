# cmake -DDIST=<page build folder> -DOUTPUT=<zip> [-DNODE=<node>] -P PackWebui.cmake
# Packs the page's build output into a zip with index.html at its root. With node the zip is the
# same, byte for byte, for the same files (webui/tools/pack-zip.js); CMake's own tar, used
# without node, stores the files' access and change times. Without a build output the archive
# is empty, and the plug-in serves its built-in page instead.
file(REMOVE "${OUTPUT}")
set(entries)
if(IS_DIRECTORY "${DIST}")
    file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${DIST}" "${DIST}/*")
endif()
if(NOT NODE)
    find_program(NODE node)
endif()
get_filename_component(packer "${CMAKE_CURRENT_LIST_DIR}/../webui/tools/pack-zip.js" ABSOLUTE)

if(entries AND NODE AND EXISTS "${packer}")
    execute_process(COMMAND "${NODE}" "${packer}" "${DIST}" "${OUTPUT}" RESULT_VARIABLE status)
elseif(entries)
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
