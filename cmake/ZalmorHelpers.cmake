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

# zalmor_add_gtest(NAME n SOURCES a.cpp ... [LIBS l ...] [DEFINITIONS d ...] [JUCE])
# JUCE: link the ZALMOR library (JUCE and subsystems 1 to 3) with its include paths and definitions.
function(zalmor_add_gtest)
    cmake_parse_arguments(T "JUCE" "NAME" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
    if(NOT ZALMOR_BUILD_TESTS)
        return()
    endif()
    if(T_JUCE AND NOT TARGET ZALMOR)
        return()
    endif()
    find_package(GTest REQUIRED)
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
    target_compile_definitions(${T_NAME} PRIVATE
        ZALMOR_SHARED_DIR="${ZALMOR_SHARED_DIR}"
        ZALMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        ${T_DEFINITIONS})
    if(T_JUCE)
        zalmor_link_juce_library(${T_NAME})
    endif()
    include(GoogleTest)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# Gives a test, tool or benchmark the ZALMOR library with the headers and definitions it was built with.
function(zalmor_link_juce_library target)
    target_link_libraries(${target} PRIVATE ZALMOR)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:ZALMOR,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:ZALMOR,COMPILE_DEFINITIONS>)
endfunction()

# zalmor_add_fuzzer(NAME n SOURCES a.cpp ... [LIBS l ...] [JUCE])
# Only with ZALMOR_FUZZ (clang): a libFuzzer executable, run for a bounded time by tests/fuzz/run.sh.
function(zalmor_add_fuzzer)
    cmake_parse_arguments(F "JUCE" "NAME" "SOURCES;LIBS" ${ARGN})
    if(NOT ZALMOR_FUZZ)
        return()
    endif()
    if(F_JUCE AND NOT TARGET ZALMOR)
        return()
    endif()
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    if(F_JUCE)
        zalmor_link_juce_library(${F_NAME})
    endif()
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzzers")
    if(NOT TARGET fuzzers)
        add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${F_NAME})
endfunction()
