# grumblefern_warnings(target): our own code builds with these warnings, as errors when asked.
function(grumblefern_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(GRUMBLEFERN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# grumblefern_test(name source... LIBS lib...): one GoogleTest executable registered with CTest.
function(grumblefern_test name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    grumblefern_warnings(${name})
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;GRUMBLEFERN_SHARED=${PROJECT_SOURCE_DIR}/../shared"
        DISCOVERY_TIMEOUT 60)
endfunction()
