# The two-process tests of an interface family. Include this file from the family's
# CMakeLists.txt, then declare each test:
#
#   vorn_interface_test(NAME
#       [SERVER sources... [SERVER_LIBS libraries...]]
#       CLIENT sources... [CLIENT_LIBS libraries...]
#       TEST sources... [LAUNCHABLE program-target])
#
# NAME_server (when there are SERVER sources) and NAME_client are Vorn programs (kept out of
# build/install/): the server's
# sources call Start_Test_Server, Offer and Serve (test_server.hpp), the client's declare cases
# with VORN_CLIENT_CASE (test_client.hpp). NAME_test is the GoogleTest program that runs the
# cases (test_pair.hpp); it sees the programs' paths as VORN_TEST_SERVER, VORN_TEST_CLIENT and,
# with LAUNCHABLE, VORN_TEST_LAUNCHABLE.
# The harness's own libraries come from testing/harness, which the top-level list of areas
# adds before the library.
include_guard(GLOBAL)

function(vorn_interface_test name)
    cmake_parse_arguments(A "" "LAUNCHABLE" "SERVER;SERVER_LIBS;CLIENT;CLIENT_LIBS;TEST" ${ARGN})
    if(VORN_FUZZ)
        return()
    endif()
    vorn_program(${name}_client SOURCES ${A_CLIENT}
        LIBS vorn_runtime_heap vorn_testing_harness_client ${A_CLIENT_LIBS} vorn_runtime)
    set_target_properties(${name}_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    vorn_test(${name}_test SOURCES ${A_TEST} LIBS vorn_testing_harness_pair)
    add_dependencies(${name}_test ${name}_client)
    target_compile_definitions(${name}_test PRIVATE
        VORN_TEST_CLIENT="$<TARGET_FILE:${name}_client>")
    if(A_SERVER)
        vorn_program(${name}_server SOURCES ${A_SERVER}
            LIBS vorn_runtime_heap vorn_testing_harness_server ${A_SERVER_LIBS} vorn_runtime)
        set_target_properties(${name}_server
            PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        add_dependencies(${name}_test ${name}_server)
        target_compile_definitions(${name}_test PRIVATE
            VORN_TEST_SERVER="$<TARGET_FILE:${name}_server>")
    else()
        target_compile_definitions(${name}_test PRIVATE VORN_TEST_SERVER="")
    endif()
    if(A_LAUNCHABLE)
        add_dependencies(${name}_test ${A_LAUNCHABLE})
        target_compile_definitions(${name}_test PRIVATE
            VORN_TEST_LAUNCHABLE="$<TARGET_FILE:${A_LAUNCHABLE}>")
    endif()
endfunction()
