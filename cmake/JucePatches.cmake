# Small fixes to JUCE's own sources, kept as patch files in cmake/patches/. Each is applied to a
# copy of the JUCE file in the build tree, again whenever the file or the patch changes; the
# unpacked JUCE in .deps is shared between checkouts and never changed.
find_program(VELLARIS_PATCH_PROGRAM patch REQUIRED)

# Sets OUT_VAR to the patched copy of MODULE_FILE (a path under the JUCE modules folder).
function(vellaris_patched_juce_source out_var module_file patch_file)
    get_filename_component(name "${module_file}" NAME)
    set(original "${JUCE_MODULES_DIR}/${module_file}")
    set(patched "${CMAKE_BINARY_DIR}/juce-patched/${name}")
    add_custom_command(
        OUTPUT "${patched}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/juce-patched"
        COMMAND "${VELLARIS_PATCH_PROGRAM}" --quiet --batch --forward --reject-file=-
                --output "${patched}" "${original}" "${patch_file}"
        DEPENDS "${original}" "${patch_file}"
        COMMENT "Patching JUCE's ${name} with ${patch_file}"
        VERBATIM)
    set(${out_var} "${patched}" PARENT_SCOPE)
endfunction()
