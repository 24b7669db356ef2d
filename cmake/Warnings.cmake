# grumblefern_warnings(target): our own code builds with these warnings, as errors when asked.
function(grumblefern_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(GRUMBLEFERN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# grumblefern_test(name source... LIBS lib...): one GoogleTest executable registered with CTest,
# with the main function of tests/CMakeLists.txt (grumblefern_test_main).
function(grumblefern_test name)
    # SERIAL: the tests run alone, not beside others (they measure timing on the real machine).
    cmake_parse_arguments(ARG "SERIAL" "" "LIBS" ${ARGN})
    add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} grumblefern_test_main GTest::gtest)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    grumblefern_warnings(${name})
    set(serial FALSE)
    if(ARG_SERIAL)
        set(serial TRUE)
    endif()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
        PROPERTIES RUN_SERIAL ${serial})
endfunction()
