# JUCE 8.0.6's modules, unpacked by scripts/setup.sh. Only JUCEModuleSupport.cmake is used:
# the packaged juceaide does not run on Debian 12, so the plug-in targets are our own.

# Where set-up unpacked the dependencies: VELLARIS_DEPS_DIR, as scripts/setup.sh reads it from the
# environment (scripts/deps-dir.sh), else .deps/ in the checkout. The build and the tests take it
# from here, never from the environment they happen to run in.
if(DEFINED ENV{VELLARIS_DEPS_DIR} AND NOT "$ENV{VELLARIS_DEPS_DIR}" STREQUAL "")
    set(deps_default "$ENV{VELLARIS_DEPS_DIR}")
else()
    set(deps_default "${CMAKE_SOURCE_DIR}/.deps")
endif()
set(VELLARIS_DEPS_DIR "${deps_default}" CACHE PATH "Where scripts/setup.sh unpacked JUCE and the VST3 SDK sources")
get_filename_component(VELLARIS_DEPS_DIR "${VELLARIS_DEPS_DIR}" REALPATH BASE_DIR "${CMAKE_SOURCE_DIR}")
set(JUCE_PREFIX "${VELLARIS_DEPS_DIR}/juce")
set(JUCE_MODULES_DIR "${JUCE_PREFIX}/usr/share/juce/modules")
set(JUCE_CMAKE_DIR "${JUCE_PREFIX}/usr/lib/x86_64-linux-gnu/cmake/JUCE-8.0.6")

if(NOT EXISTS "${JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake")
    message(FATAL_ERROR "JUCE 8.0.6 is missing in ${VELLARIS_DEPS_DIR}: run scripts/setup.sh first "
                        "(with the same VELLARIS_DEPS_DIR)")
endif()

include("${JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake")

set(VELLARIS_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats
    juce_audio_processors juce_audio_plugin_client juce_audio_devices juce_audio_utils
    juce_dsp juce_graphics juce_gui_basics juce_gui_extra)

include(cmake/JucePatches.cmake)

foreach(module IN LISTS VELLARIS_JUCE_MODULES)
    vellaris_juce_module_dir(${module} module_dir)
    juce_add_module("${module_dir}" ALIAS_NAMESPACE juce)
endforeach()

# JUCE and the SDKs it carries are not ours: their folders are system include folders, so that
# their warnings stay out of the build's output (GCC 12 warns about the VST3 SDK's four-character
# constants whatever JUCE's pragmas say). Consumers of the shared code get them the same way.
set(VELLARIS_JUCE_INCLUDE_DIRS)
foreach(target IN LISTS VELLARIS_JUCE_MODULES ITEMS juce_vst3_headers juce_lilv_headers)
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
        set_property(TARGET ${target} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${dirs})
        list(APPEND VELLARIS_JUCE_INCLUDE_DIRS ${dirs})
    endif()
endforeach()
list(REMOVE_DUPLICATES VELLARIS_JUCE_INCLUDE_DIRS)

# Debian's JUCE links these system libraries instead of bundling their sources.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELLARIS_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    libpng libjpeg flac vorbis vorbisfile vorbisenc ogg zlib)
