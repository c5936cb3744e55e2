# Helpers shared by the folders' CMakeLists. Sources are found by globbing so that a new
# file in a folder needs no CMake edit.

# yorv_glob_sources(<out-var> <dir> [EXCLUDE <file>...])
function(yorv_glob_sources out dir)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.qrc")
    # A subfolder with its own CMakeLists.txt is a library of its own.
    file(GLOB_RECURSE nested CONFIGURE_DEPENDS "${dir}/*/CMakeLists.txt")
    foreach(sub IN LISTS nested)
        get_filename_component(subdir "${sub}" DIRECTORY)
        list(FILTER found EXCLUDE REGEX "^${subdir}/")
    endforeach()
    foreach(ex IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM found "${dir}/${ex}")
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# yorv_add_qtest(<name> [LIBS <lib>...]) — one QtTest executable made of every source in the
# calling folder, run by CTest on the offscreen platform.
function(yorv_add_qtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
    yorv_glob_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
    add_executable(${name} ${sources} ${YORV_TEST_COMMON_SOURCES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE YORV_TIME_SCALE=${YORV_TIME_SCALE})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 900)
    endif()
    # Slower builds get proportionally longer: the whole executable and each test function
    # (QtTest's own limit is five minutes).
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${YORV_TIME_SCALE}")
    math(EXPR function_timeout "300000 * ${YORV_TIME_SCALE}")
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;YORV_SOURCE_DIR=${PROJECT_SOURCE_DIR};YORV_BINARY=$<TARGET_FILE:yorv>;QTEST_FUNCTION_TIMEOUT=${function_timeout}")
endfunction()

# yorv_add_library(<name> <Qt libs...>) — a static library of every source in the calling
# folder; an interface library while the folder has no sources yet.
function(yorv_add_library name)
    yorv_glob_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(sources)
        yorv_glob_sources(all "${CMAKE_CURRENT_SOURCE_DIR}")
        add_library(${name} STATIC ${all})
        set(scope PUBLIC)
    else()
        add_library(${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${name} ${scope} "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} ${scope} ${ARGN})
endfunction()

# yorv_add_app_library(<folder> <deps...>) — the application folder app/<folder> as the static
# library yorv_<folder>; headers are included as "<folder>/<file>.h".
function(yorv_add_app_library folder)
    yorv_add_library(yorv_${folder} ${ARGN})
    get_target_property(type yorv_${folder} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(yorv_${folder} INTERFACE "${PROJECT_SOURCE_DIR}/app")
    else()
        target_include_directories(yorv_${folder} PUBLIC "${PROJECT_SOURCE_DIR}/app")
    endif()
endfunction()
