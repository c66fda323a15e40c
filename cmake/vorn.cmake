# The functions every directory uses to declare its libraries, programs, tests, fuzz targets
# and benchmarks, so that the flags of each kind are set in one place.
#
# The default build is 32-bit (see m32.cmake). The fuzz build (VORN_FUZZ) is 64-bit clang and
# builds only the pure units and their fuzz targets.

option(VORN_FUZZ "Build the pure units with clang, libFuzzer, ASan and UBSan" OFF)
option(VORN_SANITIZERS "32-bit build with UBSan everywhere and ASan in the host's own code" OFF)
option(VORN_WERROR "Treat warnings as errors" OFF)
set(VORN_FUZZ_SECONDS 5 CACHE STRING "How long each fuzz target runs as a test")

if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
    set(VORN_WERROR ON)
endif()

set(VORN_INSTALL_DIR ${CMAKE_BINARY_DIR}/install)
set(VORN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${VORN_INSTALL_DIR} ${VORN_GENERATED_DIR})

add_library(vorn_options INTERFACE)
target_include_directories(vorn_options INTERFACE ${PROJECT_SOURCE_DIR} ${VORN_GENERATED_DIR})
# Warnings are errors in the normal build only: the checks the sanitizer build inserts make
# GCC's flow warnings (array bounds, restrict, string operations) misfire on sound code.
if(VORN_WERROR AND NOT VORN_SANITIZERS)
    target_compile_options(vorn_options INTERFACE -Werror)
endif()
target_compile_options(vorn_options INTERFACE -Wall -Wextra)

enable_testing()
if(VORN_FUZZ)
    set(VORN_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
    target_compile_options(vorn_options INTERFACE ${VORN_SANITIZE} -fsanitize=fuzzer-no-link -g)
    target_link_options(vorn_options INTERFACE ${VORN_SANITIZE})
else()
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

# The sanitizer build (VORN_SANITIZERS): every unit is checked for undefined behaviour, and a
# check that fails traps (no run-time library, so it holds for static and confined Vorn
# programs too; null pointers with a length of 0, which the standard library itself passes to
# memcmp and memcpy for empty views, are not taken for faults). Vorn programs are static
# executables, which AddressSanitizer cannot be, so
# it instruments the code that only ever runs on the host: the host kernel, vorn run, the
# tools and the tests' own sources (vorn_host_only marks a library of that kind).
if(VORN_SANITIZERS)
    target_compile_options(vorn_options INTERFACE
        -fsanitize=undefined -fsanitize-undefined-trap-on-error -fno-sanitize=vptr
        -fno-sanitize=nonnull-attribute -fno-omit-frame-pointer)
endif()
function(vorn_host_only target)
    if(VORN_SANITIZERS AND TARGET ${target})
        target_compile_options(${target} PRIVATE -fsanitize=address)
        target_link_options(${target} INTERFACE -fsanitize=address)
    endif()
endfunction()

# The boot build: the same sources without exceptions and RTTI.
add_library(vorn_boot_options INTERFACE)
target_link_libraries(vorn_boot_options INTERFACE vorn_options)
target_compile_options(vorn_boot_options INTERFACE -fno-exceptions -fno-rtti)
target_compile_definitions(vorn_boot_options INTERFACE VORN_BOOT_BUILD=1)

# vorn_library(NAME SOURCES ... [LIBS ...] [PURE])
# A static library of the normal build. PURE units (no kernel, no host) are also built by the
# fuzz preset.
function(vorn_library name)
    cmake_parse_arguments(A "PURE" "" "SOURCES;LIBS" ${ARGN})
    if(VORN_FUZZ AND NOT A_PURE)
        return()
    endif()
    add_library(${name} STATIC ${A_SOURCES})
    target_link_libraries(${name} PUBLIC vorn_options ${A_LIBS})
endfunction()

# vorn_boot_library(NAME SOURCES ... [LIBS ...])
# The boot-build variant of units: compiled with -fno-exceptions -fno-rtti and VORN_BOOT_BUILD.
function(vorn_boot_library name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    if(VORN_FUZZ)
        return()
    endif()
    add_library(${name} STATIC ${A_SOURCES})
    target_link_libraries(${name} PUBLIC vorn_boot_options ${A_LIBS})
endfunction()

# vorn_program(NAME SOURCES ... [LIBS ...] [BOOT] [ENTRY backend] [MANIFEST file])
# A Vorn program: a static, non-PIE executable installed in build/install/. The kernel entry
# backend (host unless ENTRY says otherwise) is linked last, right after the system-call layer
# that needs it, whatever order the program's own libraries bring that layer in. With MANIFEST, the program's main procedure and its ".vorn_command" section are
# generated from its command manifest (see vorn_program_manifest).
function(vorn_program name)
    cmake_parse_arguments(A "BOOT" "ENTRY;MANIFEST" "SOURCES;LIBS" ${ARGN})
    if(VORN_FUZZ)
        return()
    endif()
    if(NOT A_ENTRY)
        set(A_ENTRY host)
    endif()
    add_executable(${name} ${A_SOURCES})
    if(A_MANIFEST)
        vorn_program_manifest(${name} ${A_MANIFEST})
        list(APPEND A_LIBS vorn_launch ${VORN_MANIFEST_LIBS})
    endif()
    if(A_BOOT)
        target_link_libraries(${name} PRIVATE vorn_boot_options ${A_LIBS}
            vorn_system_calls_boot vorn_entry_${A_ENTRY}_boot)
    else()
        target_link_libraries(${name} PRIVATE vorn_options ${A_LIBS}
            vorn_system_calls vorn_entry_${A_ENTRY})
    endif()
    target_compile_options(${name} PRIVATE -fno-pie)
    target_link_options(${name} PRIVATE -static -no-pie)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORN_INSTALL_DIR})
endfunction()

# vorn_program_manifest(TARGET FILE)
# Generates, from the command manifest FILE (tools/manifest/vorn_manifest), the program's main
# procedure with its ".vorn_command" section, and TARGET_main.hpp, the header of the body the
# program supplies, included as "<the manifest's directory>/TARGET_main.hpp". The interface
# families the manifest names give the clients the main opens: their libraries are returned in
# VORN_MANIFEST_LIBS.
function(vorn_program_manifest target manifest)
    get_filename_component(manifest ${manifest} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(directory ${manifest} DIRECTORY)
    file(RELATIVE_PATH directory ${PROJECT_SOURCE_DIR} ${directory})
    file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${manifest})
    set(source ${VORN_GENERATED_DIR}/${directory}/${target}_main.cpp)
    set(header ${VORN_GENERATED_DIR}/${directory}/${target}_main.hpp)
    file(MAKE_DIRECTORY ${VORN_GENERATED_DIR}/${directory})
    # What the main opens depends on the interfaces the manifest names (a client for an
    # interface with methods, a bare cap otherwise): it is made again when a definition changes.
    file(GLOB definitions ${PROJECT_SOURCE_DIR}/library/interfaces/*.vif)
    set(units)
    if(TARGET vorn_interfaces_generated)
        set(units vorn_interfaces_generated)
    endif()
    add_custom_command(OUTPUT ${source} ${header}
        COMMAND $<TARGET_FILE:vorn_manifest> ${manifest} ${source} ${header}
            ${directory}/${target}_main.hpp ${shown} ${VORN_GENERATED_DIR}
        DEPENDS vorn_manifest ${manifest} ${units} ${definitions}
        COMMENT "Generating the main procedure of ${target} from ${shown}")
    target_sources(${target} PRIVATE ${source} ${header})
    file(STRINGS ${manifest} lines REGEX "^(cap [^ ]+ [A-Za-z0-9_.]+ [0-9]+|type interface [A-Za-z0-9_.]+)$")
    set(families)
    foreach(line ${lines})
        string(REGEX REPLACE "^(cap [^ ]+ |type interface )([A-Za-z0-9_]+).*$" "\\2" family "${line}")
        string(TOLOWER ${family} family)
        if(TARGET vorn_interfaces_${family})
            list(APPEND families vorn_interfaces_${family})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES families)
    set(VORN_MANIFEST_LIBS ${families} PARENT_SCOPE)
endfunction()

# vorn_program_command_section(TARGET FILE)
# For a program that takes no launch call and so has no generated main: its command manifest
# FILE, as written, in its ".vorn_command" section, so that the command finder offers it.
function(vorn_program_command_section target manifest)
    if(NOT TARGET ${target})
        return()
    endif()
    get_filename_component(manifest ${manifest} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_command_section.cpp)
    file(WRITE ${source}.in
        "// Generated: the command manifest of ${target} in its .vorn_command section.\n"
        "asm(\".pushsection .vorn_command,\\\"\\\",@progbits\\n\"\n"
        "    \".balign 32\\n\"\n"
        "    \".incbin \\\"${manifest}\\\"\\n\"\n"
        "    \".popsection\\n\");\n")
    configure_file(${source}.in ${source} COPYONLY)
    target_sources(${target} PRIVATE ${source})
    set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${manifest})
endfunction()

# vorn_host_tool(NAME SOURCES ... [LIBS ...])
# A program of the host platform that runs on Linux directly (the kernel, the vorn command).
function(vorn_host_tool name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    if(VORN_FUZZ)
        return()
    endif()
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE vorn_options ${A_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    vorn_host_only(${name})
    if(VORN_SANITIZERS)
        target_link_options(${name} PRIVATE -fsanitize=address)
    endif()
endfunction()

# vorn_test(NAME SOURCES ... [LIBS ...])
# A GoogleTest executable; each test case becomes a CTest test.
function(vorn_test name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    if(VORN_FUZZ)
        return()
    endif()
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE vorn_options ${A_LIBS} GTest::gtest GTest::gtest_main)
    vorn_host_only(${name})
    if(VORN_SANITIZERS)
        target_link_options(${name} PRIVATE -fsanitize=address)
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "VORN_BUILD=${CMAKE_BINARY_DIR}")
endfunction()

# vorn_fuzz(NAME SOURCES ... [LIBS ...])
# A libFuzzer target of the fuzz build; it also runs as a short CTest test there, seeded from
# corpus/NAME beside it when that exists.
function(vorn_fuzz name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT VORN_FUZZ)
        return()
    endif()
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE vorn_options ${A_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    set(work ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus)
    set(seeds)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
        set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    endif()
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            $<TARGET_FILE:${name}> -max_total_time=${VORN_FUZZ_SECONDS} -print_final_stats=0
            ${work} ${seeds})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_corpus)
    add_test(NAME ${name}_corpus COMMAND ${CMAKE_COMMAND} -E make_directory ${work})
    set_tests_properties(${name}_corpus PROPERTIES FIXTURES_SETUP ${name}_corpus)
endfunction()

# vorn_bench(NAME SOURCES ... [LIBS ...])
# A benchmark bench_NAME in build/bench/; its last line is "NAME ratio <number>".
function(vorn_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    if(VORN_FUZZ)
        return()
    endif()
    add_executable(bench_${name} ${A_SOURCES})
    target_link_libraries(bench_${name} PRIVATE vorn_options ${A_LIBS})
    set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
