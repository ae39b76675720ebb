# How the code is optimised. Release (the default build type) compiles with -O3; the bundle and the
# tools that render the plug-in's sound (vellaris-render, vellaris-measure) are also optimised at
# link time, which leaves their output the same bit for bit. The plug-in's code is compiled once,
# into objects that carry both the compiler's intermediate form, for those links, and plain machine
# code, which every other program (tests, benchmarks) links without the cost of optimising the whole
# program again.
#
# No fused multiply-adds: a kernel built for a processor that has them would round differently
# from the same kernel elsewhere. No -ffast-math and no -march=native either, for the same reason.
add_compile_options(-ffp-contract=off)

set(VELLARIS_LTO_AVAILABLE OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(VELLARIS_LTO_AVAILABLE ON)
endif()
set(lto_config "$<AND:$<CONFIG:Release>,$<BOOL:${VELLARIS_LTO_AVAILABLE}>>")
# Parallel jobs of one link-time optimisation: "auto" is one per processor of the machine.
set(VELLARIS_LTO_JOBS auto CACHE STRING "Parallel jobs of each link-time optimisation (a number, or auto)")
set(lto_link_flag "-flto=${VELLARIS_LTO_JOBS}")

# The plug-in's shared code, in Release: debug information (kept out of the installed bundle, see
# vellaris_strip_debug_information) and objects fit for both kinds of link. A program linking it
# is optimised at link time when it sets VELLARIS_LINK_TIME_OPTIMISED; any other (the tests and
# benchmarks) is linked plainly and without the debug information, which would only slow its
# link: function names stay for backtraces and profilers.
function(vellaris_optimise_shared_code target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-g> $<${lto_config}:-flto -ffat-lto-objects>)
    target_link_options(${target} INTERFACE
        "$<${lto_config}:$<IF:$<BOOL:$<TARGET_PROPERTY:VELLARIS_LINK_TIME_OPTIMISED>>,${lto_link_flag};-g,-fno-lto;-Wl$<COMMA>-S>>")
    # With link-time optimisation the archive's index names only what the machine code defines.
    # ar's own index also lists what the intermediate form defines, functions the machine code has
    # inlined away among them; a plain link that meets the archive twice then loads a member again
    # for such a name and fails on duplicate definitions. An explicit object format keeps GNU ar
    # from reading the intermediate form.
    if(VELLARIS_LTO_AVAILABLE AND CMAKE_BUILD_TYPE STREQUAL "Release")
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_AR}" --target=elf64-x86-64 s "$<TARGET_FILE:${target}>"
            VERBATIM)
    endif()
endfunction()

# A program that carries the plug-in's sound: optimised at link time in Release, with debug
# information.
function(vellaris_link_time_optimise target)
    set_target_properties(${target} PROPERTIES VELLARIS_LINK_TIME_OPTIMISED ON)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-g> $<${lto_config}:-flto>)
endfunction()

# In Release, moves the debug information of a linked module or program into DEBUG_FILE and leaves
# the target stripped, with a link to that file that debuggers follow when it sits beside the
# binary. Other build types are for debugging and keep it in place.
function(vellaris_strip_debug_information target debug_file)
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
        return()
    endif()
    get_filename_component(debug_name "${debug_file}" NAME)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${target}>" "${debug_file}"
        COMMAND "${CMAKE_STRIP}" --strip-unneeded "$<TARGET_FILE:${target}>"
        COMMAND "${CMAKE_OBJCOPY}" "--add-gnu-debuglink=${debug_file}" "$<TARGET_FILE:${target}>"
        COMMENT "Keeping the debug information of ${target} in ${debug_name}"
        VERBATIM)
endfunction()
