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

# In the main build (test configuration only): the nested build NAME in build/NAME, configured by
# the preset of that name in CMakePresets.json, which builds TARGETS whenever the sources it is
# made from change. The nested builds run one at a time, each as parallel as the machine allows;
# the target vellaris_sanitized_builds makes all of them (scripts/test.sh builds it before the rest,
# so that they never compete with the main build for memory). Does nothing without clang.
function(vellaris_add_sanitized_build name)
    cmake_parse_arguments(ARG "" "" "TARGETS;BYPRODUCTS" ${ARGN})
    if(NOT TARGET vellaris_sanitized_builds)
        add_custom_target(vellaris_sanitized_builds)
    endif()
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
        CONFIGURE_COMMAND "${CMAKE_COMMAND}" --preset ${name} -S "${CMAKE_SOURCE_DIR}" -B "${dir}"
                          "-DVELLARIS_DEPS_DIR=${VELLARIS_DEPS_DIR}"
        BUILD_COMMAND "${CMAKE_COMMAND}" --build "${dir}" --target ${ARG_TARGETS}
        INSTALL_COMMAND ""
        USES_TERMINAL_BUILD ON
        BUILD_BYPRODUCTS ${ARG_BYPRODUCTS})
    add_dependencies(vellaris_sanitized_builds vellaris_${name}_build)

    # What the nested build is made from: its build step runs again only when one of these changes.
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/plugin/*" "${CMAKE_SOURCE_DIR}/cmake/*" "${CMAKE_SOURCE_DIR}/tools/embed/*"
        "${CMAKE_SOURCE_DIR}/tools/host/*" "${CMAKE_SOURCE_DIR}/tools/common/*" "${CMAKE_SOURCE_DIR}/tools/wav-measure/*"
        "${CMAKE_SOURCE_DIR}/tests/fuzz/*" "${CMAKE_SOURCE_DIR}/tests/threads/*")
    list(APPEND inputs "${CMAKE_SOURCE_DIR}/CMakeLists.txt" "${CMAKE_SOURCE_DIR}/CMakePresets.json"
        "${CMAKE_SOURCE_DIR}/tools/CMakeLists.txt" "${CMAKE_SOURCE_DIR}/tests/support/SpectrumAnalysis.h")
    ExternalProject_Add_Step(vellaris_${name}_build sources
        COMMENT "Sources of the ${name} build changed"
        DEPENDS ${inputs}
        DEPENDEES configure
        DEPENDERS build)
endfunction()
