# Sanitizer builds of the plug-in's code. The sanitizers that the tests use need clang, so the
# code and JUCE are built a second time, instrumented, in nested clang builds of this repository
# under the main build (kept between runs and cached by ccache):
#   build/fuzz  AddressSanitizer + UndefinedBehaviorSanitizer (VELLARIS_FUZZ)
#   build/tsan  ThreadSanitizer (VELLARIS_TSAN)

find_program(VELLARIS_CLANGXX clang++)
find_program(VELLARIS_CLANG clang)

# Inside a nested build: instruments vellaris_shared with `flags`. The modules the sanitized
# programs never reach are built plain and unoptimised: most of the build's time goes into them.
# juce_gui_extra is instrumented: the editor's life test runs the plug-in's browser and its
# embedded window from the AddressSanitizer build.
function(vellaris_instrument_shared_code)
    target_compile_options(vellaris_shared PRIVATE ${ARGN})

    set(plain_sources)
    foreach(module juce_gui_basics juce_graphics juce_audio_devices juce_audio_formats juce_audio_utils)
        vellaris_juce_module_dir(${module} module_dir)
        file(GLOB module_sources "${module_dir}/*.cpp")
        list(APPEND plain_sources ${module_sources})
    endforeach()
    set_source_files_properties(${plain_sources} TARGET_DIRECTORY vellaris_shared
        PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all;-O0;-g0")
endfunction()

# In the main build: the nested build NAME in build/NAME, configured with OPTIONS (-D...), which
# builds TARGETS on every build of the main one. Does nothing without clang.
function(vellaris_add_sanitized_build name)
    cmake_parse_arguments(ARG "" "" "OPTIONS;TARGETS;BYPRODUCTS" ${ARGN})
    if(NOT VELLARIS_CLANGXX OR NOT VELLARIS_CLANG)
        message(STATUS "clang not found: the ${name} build and its tests are left out")
        return()
    endif()

    include(ExternalProject)
    set(dir "${CMAKE_BINARY_DIR}/${name}")
    list(TRANSFORM ARG_BYPRODUCTS PREPEND "${dir}/")

    ExternalProject_Add(vellaris_${name}_build
        SOURCE_DIR "${CMAKE_SOURCE_DIR}"
        BINARY_DIR "${dir}"
        STAMP_DIR "${dir}/stamp"
        TMP_DIR "${dir}/tmp"
        CMAKE_GENERATOR Ninja
        CMAKE_ARGS
            -DCMAKE_C_COMPILER=${VELLARIS_CLANG}
            -DCMAKE_CXX_COMPILER=${VELLARIS_CLANGXX}
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
            # Tables built at compile time need more constexpr steps than clang allows by default.
            -DCMAKE_CXX_FLAGS=-fconstexpr-steps=100000000
            -DVELLARIS_BUILD_TESTS=OFF
            ${ARG_OPTIONS}
        BUILD_COMMAND "${CMAKE_COMMAND}" --build "${dir}" --target ${ARG_TARGETS}
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${ARG_BYPRODUCTS})
endfunction()
