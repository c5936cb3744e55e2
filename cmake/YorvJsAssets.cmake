# The JavaScript libraries the application runs in its script engine (highlight.js, MathJax) are
# bundled from the npm packages package-lock.json pins, by scripts/build-js.mjs, and embedded as
# the resources ":/assets/js/highlight.js", ":/assets/js/mathjax.js" and ":/assets/js/prelude.js".
# Mermaid, which runs in the diagram web page, is copied as its own release file
# (node_modules/mermaid/dist/mermaid.min.js) to ":/assets/js/mermaid.min.js".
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
    set(mermaid_source "${PROJECT_SOURCE_DIR}/node_modules/mermaid/dist/mermaid.min.js")
    if(NOT EXISTS "${mermaid_source}")
        message(FATAL_ERROR "${mermaid_source} is missing: run scripts/install-deps.sh (npm ci)")
    endif()
    add_custom_command(
        OUTPUT "${out_dir}/mermaid.min.js"
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${mermaid_source}"
                "${out_dir}/mermaid.min.js"
        DEPENDS "${mermaid_source}" "${PROJECT_SOURCE_DIR}/package-lock.json"
        COMMENT "Copying mermaid.min.js"
        VERBATIM)
    qt_add_resources(${target} "${target}_js_assets"
        PREFIX "/assets/js"
        BASE "${out_dir}"
        FILES ${outputs})
    # The 3 MB script goes in as data of its own rather than as a C++ array.
    qt_add_resources(${target} "${target}_mermaid_asset"
        BIG_RESOURCES
        PREFIX "/assets/js"
        BASE "${out_dir}"
        FILES "${out_dir}/mermaid.min.js")
endfunction()
