# Mends of JUCE 8.0.6's own faults, kept as patches in cmake/patches/ (each says what it mends
# and why; its paths start at the module's folder). The unpacked JUCE in .deps/ is shared between
# checkouts and stays as Debian ships it: every module a patch touches is copied into the build
# tree and patched there, at configure time, and the build uses that copy. A changed patch, or a
# changed list of patches, makes the next configure copy and patch again.
#
# A patch's name starts with its number, two digits and a dash (02-juce-vst3-block-length.patch):
# the patches apply in the order of their numbers, since a later one may change lines an earlier
# one wrote.
find_program(VELLARIS_PATCH_PROGRAM patch REQUIRED)

set(VELLARIS_JUCE_PATCHES_DIR "${CMAKE_SOURCE_DIR}/cmake/patches")
set(VELLARIS_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/juce-patched")

file(GLOB VELLARIS_JUCE_PATCHES CONFIGURE_DEPENDS "${VELLARIS_JUCE_PATCHES_DIR}/*.patch")
set(patch_numbers)
foreach(patch IN LISTS VELLARIS_JUCE_PATCHES)
    get_filename_component(patch_name "${patch}" NAME)
    if(NOT patch_name MATCHES "^([0-9][0-9])-")
        message(FATAL_ERROR "${patch}: a patch's name starts with its place in the order of applying: 01-, 02-, ...")
    endif()
    if(CMAKE_MATCH_1 IN_LIST patch_numbers)
        message(FATAL_ERROR "${patch}: another patch has the number ${CMAKE_MATCH_1}")
    endif()
    list(APPEND patch_numbers "${CMAKE_MATCH_1}")
endforeach()
list(SORT VELLARIS_JUCE_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELLARIS_JUCE_PATCHES})

# The modules the patches touch: the first folder of every path they change.
set(VELLARIS_PATCHED_JUCE_MODULES)
set(patches_key "${JUCE_MODULES_DIR}")
foreach(patch IN LISTS VELLARIS_JUCE_PATCHES)
    file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
    foreach(target IN LISTS targets)
        string(REGEX REPLACE "^\\+\\+\\+ b/([^/]+)/.*" "\\1" module "${target}")
        list(APPEND VELLARIS_PATCHED_JUCE_MODULES "${module}")
    endforeach()
    file(SHA256 "${patch}" hash)
    string(APPEND patches_key " ${patch}:${hash}")
endforeach()
list(REMOVE_DUPLICATES VELLARIS_PATCHED_JUCE_MODULES)

set(stamp "${VELLARIS_PATCHED_JUCE_DIR}/.patches")
if(EXISTS "${stamp}")
    file(READ "${stamp}" applied_key)
else()
    set(applied_key "")
endif()

if(NOT applied_key STREQUAL patches_key)
    file(REMOVE_RECURSE "${VELLARIS_PATCHED_JUCE_DIR}")
    file(MAKE_DIRECTORY "${VELLARIS_PATCHED_JUCE_DIR}")
    foreach(module IN LISTS VELLARIS_PATCHED_JUCE_MODULES)
        file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${VELLARIS_PATCHED_JUCE_DIR}")
    endforeach()
    foreach(patch IN LISTS VELLARIS_JUCE_PATCHES)
        execute_process(COMMAND "${VELLARIS_PATCH_PROGRAM}" -p1 --forward --batch --silent -d "${VELLARIS_PATCHED_JUCE_DIR}" -i "${patch}"
                        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(failed)
            file(REMOVE_RECURSE "${VELLARIS_PATCHED_JUCE_DIR}")
            message(FATAL_ERROR "${patch} does not apply to JUCE in ${JUCE_MODULES_DIR}:\n${output}")
        endif()
    endforeach()
    file(WRITE "${stamp}" "${patches_key}")
    message(STATUS "JUCE modules patched in the build tree: ${VELLARIS_PATCHED_JUCE_MODULES}")
endif()

# The folder a JUCE module is built from: its patched copy, or the unpacked original.
function(vellaris_juce_module_dir module out_var)
    if(module IN_LIST VELLARIS_PATCHED_JUCE_MODULES)
        set(${out_var} "${VELLARIS_PATCHED_JUCE_DIR}/${module}" PARENT_SCOPE)
    else()
        set(${out_var} "${JUCE_MODULES_DIR}/${module}" PARENT_SCOPE)
    endif()
endfunction()
