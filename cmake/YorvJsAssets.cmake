# The JavaScript libraries the application runs in its script engine (highlight.js, MathJax) are
# bundled from the npm packages package-lock.json pins, by scripts/build-js.mjs, and embedded as
# the resources ":/assets/js/highlight.js", ":/assets/js/mathjax.js" and ":/assets/js/prelude.js".
# The packages come from scripts/install-deps.sh ("npm ci"); the build stops with a message when
# they are missing.

find_package(Qt6 REQUIRED COMPONENTS Qml)
find_program(YORV_NODE_EXECUTABLE NAMES node nodejs)
if(NOT YORV_NODE_EXECUTABLE)
    message(FATAL_ERROR "Node.js is needed to bundle the JavaScript assets: run scripts/install-deps.sh")
endif()

# yorv_add_js_assets(<target>) — builds the bundles and adds them to target's resources.
function(yorv_add_js_assets target)
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/assets/js")
    set(outputs "${out_dir}/highlight.js" "${out_dir}/mathjax.js" "${out_dir}/prelude.js")
    file(GLOB js_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/scripts/js/*.js")
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND "${YORV_NODE_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/build-js.mjs" "${out_dir}"
        DEPENDS "${PROJECT_SOURCE_DIR}/scripts/build-js.mjs" ${js_sources}
                "${PROJECT_SOURCE_DIR}/package-lock.json"
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        COMMENT "Bundling highlight.js and MathJax"
        VERBATIM)
    qt_add_resources(${target} "${target}_js_assets"
        PREFIX "/assets/js"
        BASE "${out_dir}"
        FILES ${outputs})
endfunction()
