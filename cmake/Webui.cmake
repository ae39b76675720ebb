# The page (webui/): built with node into the build tree, never webui/dist, so a folder made by
# hand is never packed. Sets VELLARIS_WEBUI_READY, VELLARIS_NODE, VELLARIS_WEBUI_OUT and the
# target vellaris_webui, whose stamp the packing step depends on.
option(VELLARIS_WEBUI "Build the page into the plug-in (needs node and webui/node_modules)" ON)

set(VELLARIS_WEBUI_SOURCE "${CMAKE_SOURCE_DIR}/webui")
set(VELLARIS_WEBUI_OUT "${CMAKE_BINARY_DIR}/webui/dist")
set(VELLARIS_WEBUI_STAMP "${CMAKE_BINARY_DIR}/webui/build.stamp")
set(VELLARIS_WEBUI_READY OFF)
set(VELLARIS_JUCE_PAGE_LIBRARY "${JUCE_MODULES_DIR}/juce_gui_extra/native/javascript")

find_program(VELLARIS_NODE node)
set(vite_cli "${VELLARIS_WEBUI_SOURCE}/node_modules/vite/bin/vite.js")
if(NOT VELLARIS_WEBUI)
    message(STATUS "The page is off (VELLARIS_WEBUI=OFF): the plug-in shows its built-in page")
elseif(NOT VELLARIS_NODE)
    message(WARNING "The page is not built: node is missing (scripts/setup.sh installs it). "
                    "The plug-in shows its built-in page and the page tests are left out.")
elseif(NOT EXISTS "${VELLARIS_WEBUI_SOURCE}/node_modules/.package-lock.json" OR NOT EXISTS "${vite_cli}")
    message(WARNING "The page is not built: webui/node_modules is missing (scripts/setup.sh runs npm ci). "
                    "The plug-in shows its built-in page and the page tests are left out.")
elseif(NOT EXISTS "${VELLARIS_JUCE_PAGE_LIBRARY}/index.js")
    message(WARNING "The page is not built: JUCE's page library is missing in ${VELLARIS_JUCE_PAGE_LIBRARY}")
else()
    set(VELLARIS_WEBUI_READY ON)
endif()

if(VELLARIS_WEBUI_READY)
    file(GLOB_RECURSE webui_inputs CONFIGURE_DEPENDS
        "${VELLARIS_WEBUI_SOURCE}/src/*" "${VELLARIS_WEBUI_SOURCE}/tools/*")
    list(APPEND webui_inputs
        "${VELLARIS_WEBUI_SOURCE}/index.html"
        "${VELLARIS_WEBUI_SOURCE}/vite.config.js"
        "${VELLARIS_WEBUI_SOURCE}/tailwind.config.js"
        "${VELLARIS_WEBUI_SOURCE}/postcss.config.js"
        "${VELLARIS_WEBUI_SOURCE}/package-lock.json"
        "${VELLARIS_WEBUI_SOURCE}/node_modules/.package-lock.json"
        "${VELLARIS_JUCE_PAGE_LIBRARY}/index.js"
        "${VELLARIS_JUCE_PAGE_LIBRARY}/check_native_interop.js")
    add_custom_command(
        OUTPUT "${VELLARIS_WEBUI_STAMP}"
        COMMAND "${CMAKE_COMMAND}" -E env
                "VELLARIS_WEBUI_OUT=${VELLARIS_WEBUI_OUT}" "VELLARIS_DEPS_DIR=${VELLARIS_DEPS_DIR}"
                "${VELLARIS_NODE}" "${vite_cli}" build --logLevel warn
        COMMAND "${CMAKE_COMMAND}" -E touch "${VELLARIS_WEBUI_STAMP}"
        DEPENDS ${webui_inputs}
        WORKING_DIRECTORY "${VELLARIS_WEBUI_SOURCE}"
        COMMENT "Building the page"
        VERBATIM)
    add_custom_target(vellaris_webui DEPENDS "${VELLARIS_WEBUI_STAMP}")
endif()
