# Small helpers shared by every folder's CMakeLists.txt.

function(zalmor_add_subdirectory_if_present dir)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
        add_subdirectory(${dir})
    endif()
endfunction()

# Adds every direct subfolder of `dir` that has a CMakeLists.txt, so a new test, tool or benchmark
# folder joins the build without touching a shared list.
function(zalmor_add_subdirectories_with_lists dir)
    file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}"
         "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}"
           AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt")
            add_subdirectory(${dir}/${child})
        endif()
    endforeach()
endfunction()

# ---------------------------------------------------------------------------------------------------
# Warnings. Our own code builds without warnings; JUCE's sources and headers never get these flags
# (JUCE reaches our targets as system headers, and its sources compile in the JUCE library only).
option(ZALMOR_WARNINGS_AS_ERRORS "Warnings in our own code fail the build" ON)
set(ZALMOR_WARNING_FLAGS
    -Wall -Wextra -Wshadow
    $<$<CXX_COMPILER_ID:Clang>:-Wshadow-field>
    $<$<BOOL:${ZALMOR_WARNINGS_AS_ERRORS}>:-Werror>)

# zalmor_strict_warnings(target [SOURCES a.cpp ...])
# The warning flags for all of the target's own sources, or only for the listed ones when the target
# also compiles sources of JUCE's (a JUCE wrapper or a host built with JUCE's modules).
function(zalmor_strict_warnings target)
    cmake_parse_arguments(W "" "" "SOURCES" ${ARGN})
    if(W_SOURCES)
        set_property(SOURCE ${W_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${ZALMOR_WARNING_FLAGS})
    else()
        target_compile_options(${target} PRIVATE ${ZALMOR_WARNING_FLAGS})
    endif()
endfunction()

# ---------------------------------------------------------------------------------------------------
# Layers. Each layer library reaches the folders below it through an include root of its own: a folder
# in the build tree that holds one link per reachable source folder. A layer's root links only its
# own folder, so `#include "editor/..."` from the processor, or `#include "processor/..."` from the
# DSP modules, finds nothing and fails to build.

# zalmor_include_root(out_var name folder ...): ${CMAKE_BINARY_DIR}/include/<name> holding a link to
# each folder under the folder's own name; the root's path goes into out_var.
function(zalmor_include_root out_var name)
    set(root "${CMAKE_BINARY_DIR}/include/${name}")
    file(MAKE_DIRECTORY "${root}")
    foreach(folder IN LISTS ARGN)
        get_filename_component(link_name "${folder}" NAME)
        set(link "${root}/${link_name}")
        if(IS_SYMLINK "${link}")
            file(READ_SYMLINK "${link}" current)
            if(NOT current STREQUAL folder)
                file(REMOVE "${link}")
            endif()
        endif()
        if(NOT EXISTS "${link}")
            file(CREATE_LINK "${folder}" "${link}" SYMBOLIC)
        endif()
    endforeach()
    set(${out_var} "${root}" PARENT_SCOPE)
endfunction()

# zalmor_add_layer(name FOLDER dir [RECURSE] LINKS lib ...)
# The static library of one layer: every .cpp in its folder (and below it with RECURSE), its folder
# reachable as "<folder>/..." by itself and by everything above it, the warning flags, and hidden
# symbols as the plug-in's shared code had them. A layer without any source yet is an interface
# library, so the layers above link it all the same.
function(zalmor_add_layer name)
    cmake_parse_arguments(L "RECURSE" "FOLDER" "LINKS" ${ARGN})
    if(L_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${L_FOLDER}/*.cpp")
    else()
        file(GLOB sources CONFIGURE_DEPENDS "${L_FOLDER}/*.cpp")
    endif()
    list(SORT sources)
    zalmor_include_root(root ${name} "${L_FOLDER}")
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${root}")
        target_link_libraries(${name} PUBLIC ${L_LINKS})
        set_target_properties(${name} PROPERTIES
            C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
        zalmor_strict_warnings(${name})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${root}")
        target_link_libraries(${name} INTERFACE ${L_LINKS})
    endif()
endfunction()

# ---------------------------------------------------------------------------------------------------
# Tests, fuzzers, tools and benchmarks. Each names the one layer library it is about (LAYER) and links
# just that layer and what it builds on; without the layer (ZALMOR_BUILD_PLUGIN=OFF) it is left out.

# zalmor_add_gtest(NAME n SOURCES a.cpp ... [LAYER zalmor_dsp|zalmor_processor|...] [LIBS l ...]
#                  [DEFINITIONS d ...])
# A test executable named in ZALMOR_EXCLUDED_TESTS is not built (the sanitizer builds list the ones that
# replace the allocator); zalmor_check_excluded_tests, at the end, fails on a name no folder defines.
set(ZALMOR_EXCLUDED_TESTS "" CACHE STRING "Test executables this build leaves out, by name")

# Test properties every test gets. With assertions on, JUCE logs a failed jassert (and a leaked
# object) and carries on; the log line fails the test.
set(ZALMOR_TEST_PROPERTIES "")
if(ZALMOR_SANITIZE)
    set(ZALMOR_TEST_PROPERTIES FAIL_REGULAR_EXPRESSION "JUCE Assertion failure")
endif()
function(zalmor_add_gtest)
    cmake_parse_arguments(T "" "NAME;LAYER" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
    if(NOT ZALMOR_BUILD_TESTS)
        return()
    endif()
    if(T_LAYER AND NOT TARGET ${T_LAYER})
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY ZALMOR_TEST_EXECUTABLES ${T_NAME})
    if(T_NAME IN_LIST ZALMOR_EXCLUDED_TESTS)
        message(STATUS "Left out of this build by name: ${T_NAME}")
        return()
    endif()
    find_package(GTest REQUIRED)
    add_executable(${T_NAME} ${T_SOURCES})
    # A test on a layer runs inside one JUCE session (tests/support/JuceTestMain.cpp).
    if(T_LAYER)
        set(main zalmor_test_main)
    else()
        set(main GTest::gtest_main)
    endif()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest ${main} zalmor_test_support ${T_LAYER} ${T_LIBS})
    target_compile_definitions(${T_NAME} PRIVATE
        ZALMOR_SHARED_DIR="${ZALMOR_SHARED_DIR}"
        ZALMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        ${T_DEFINITIONS})
    zalmor_strict_warnings(${T_NAME})
    include(GoogleTest)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ${ZALMOR_TEST_PROPERTIES})
endfunction()

# zalmor_add_vst3_host_test(NAME n SOURCES a.cpp ... [LIBS l ...] [DEFINITIONS d ...] [PROPERTIES p ...])
# A test that loads the built VST3 bundle through JUCE's own VST3 hosting, as a host would. The host
# compiles JUCE's module sources itself: only its own sources get our warning flags, and JUCE's
# headers are system headers to it.
function(zalmor_add_vst3_host_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;DEFINITIONS;PROPERTIES" ${ARGN})
    if(NOT ZALMOR_BUILD_TESTS OR NOT TARGET ZALMOR_VST3)
        return()
    endif()
    find_package(GTest REQUIRED)
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE
        juce::juce_audio_processors
        juce::juce_recommended_config_flags
        PkgConfig::ZALMOR_CODECS
        GTest::gtest GTest::gtest_main ${T_LIBS})
    target_compile_definitions(${T_NAME} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_STANDALONE_APPLICATION=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        ZALMOR_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:ZALMOR_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        ${T_DEFINITIONS})
    add_dependencies(${T_NAME} ZALMOR_VST3)
    get_target_property(juce_modules juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    target_include_directories(${T_NAME} SYSTEM PRIVATE "${juce_modules}")
    zalmor_strict_warnings(${T_NAME} SOURCES ${T_SOURCES})
    include(GoogleTest)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()

function(zalmor_check_excluded_tests)
    get_property(defined GLOBAL PROPERTY ZALMOR_TEST_EXECUTABLES)
    foreach(name IN LISTS ZALMOR_EXCLUDED_TESTS)
        if(NOT name IN_LIST defined)
            message(FATAL_ERROR "ZALMOR_EXCLUDED_TESTS names ${name}, which no test folder defines")
        endif()
    endforeach()
endfunction()

# zalmor_add_fuzzer(NAME n SOURCES a.cpp ... [LAYER l] [LIBS l ...])
# Only with ZALMOR_FUZZ (clang): a libFuzzer executable, run for a bounded time by tests/fuzz/run.sh.
function(zalmor_add_fuzzer)
    cmake_parse_arguments(F "" "NAME;LAYER" "SOURCES;LIBS" ${ARGN})
    if(NOT ZALMOR_FUZZ)
        return()
    endif()
    if(F_LAYER AND NOT TARGET ${F_LAYER})
        return()
    endif()
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${F_NAME} PRIVATE ${F_LAYER} ${F_LIBS})
    zalmor_strict_warnings(${F_NAME})
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzzers")
    if(NOT TARGET fuzzers)
        add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${F_NAME})
endfunction()

# zalmor_add_program(NAME n SOURCES a.cpp ... [LAYER l] [LIBS l ...]): a tool or a benchmark.
function(zalmor_add_program)
    cmake_parse_arguments(P "" "NAME;LAYER" "SOURCES;LIBS" ${ARGN})
    if(P_LAYER AND NOT TARGET ${P_LAYER})
        return()
    endif()
    add_executable(${P_NAME} ${P_SOURCES})
    target_link_libraries(${P_NAME} PRIVATE ${P_LAYER} ${P_LIBS})
    zalmor_strict_warnings(${P_NAME})
endfunction()
