# Building the interface units from their definitions.
#
# vorn_interface_family(STEM) reads library/interfaces/STEM.vif (one family, or the one
# interface without a family) and makes, from the units tools/interfaces writes into
# build/generated/library/interfaces/:
#   vorn_interfaces_STEM          the interface units and the clients, normal build
#   vorn_interfaces_STEM_boot     the same in the boot build (light clients)
#   vorn_interfaces_STEM_server   the server units
# Hand-written parts of the family sit in library/interfaces/STEM/: every *_server.cpp goes into
# the server library, every other *.cpp into the client library of both builds (use
# #ifdef VORN_BOOT_BUILD where the builds differ). A CMakeLists.txt there, when present, is
# added after the targets exist (extra links, the family's tests).

set(VORN_INTERFACES_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB VORN_INTERFACE_DEFINITIONS CONFIGURE_DEPENDS ${VORN_INTERFACES_DIR}/*.vif)
list(SORT VORN_INTERFACE_DEFINITIONS)

# Every family's generation, so that anything including a generated header can wait for all
# of them (a family's headers include those of the families it uses, and theirs).
if(NOT VORN_FUZZ AND NOT TARGET vorn_interfaces_generated)
    add_custom_target(vorn_interfaces_generated)
endif()

function(vorn_interface_family stem)
    if(VORN_FUZZ)
        return()
    endif()
    set(definition ${VORN_INTERFACES_DIR}/${stem}.vif)
    set(generated ${VORN_GENERATED_DIR}/library/interfaces)
    file(STRINGS ${definition} family_lines REGEX "^[ \t]*family[ \t]+")
    file(STRINGS ${definition} uses_lines REGEX "^[ \t]*uses[ \t]+")
    file(STRINGS ${definition} interface_lines REGEX "^[ \t]*interface[ \t]+")
    file(STRINGS ${definition} enum_lines REGEX "^[ \t]*enum[ \t]+")

    if(family_lines)
        list(GET family_lines 0 line)
        string(REGEX REPLACE "^[ \t]*family[ \t]+([A-Za-z0-9_]+).*$" "\\1" family "${line}")
        string(TOLOWER ${family} family_dir)
        set(dir ${generated}/${family_dir})
        set(hooks ${dir}/hooks.hpp ${dir}/hooks_server.hpp)
    else()
        list(GET interface_lines 0 line)
        string(REGEX REPLACE "^[ \t]*interface[ \t]+([A-Za-z0-9_]+).*$" "\\1" family "${line}")
        string(TOLOWER ${family} lower)
        set(dir ${generated})
        set(hooks ${dir}/${lower}_hooks.hpp ${dir}/${lower}_hooks_server.hpp)
    endif()

    set(outputs ${hooks})
    set(client_sources)
    set(server_sources)
    foreach(line ${interface_lines})
        string(REGEX REPLACE "^[ \t]*interface[ \t]+([A-Za-z0-9_]+).*$" "\\1" name "${line}")
        string(TOLOWER ${name} lower)
        list(APPEND outputs ${dir}/${lower}.hpp ${dir}/${lower}.cpp)
        list(APPEND client_sources ${dir}/${lower}.cpp)
        if(NOT line MATCHES "[ \t]external[ \t]*(#.*)?$")
            list(APPEND outputs ${dir}/${lower}_client.hpp ${dir}/${lower}_client.cpp
                                ${dir}/${lower}_server.hpp ${dir}/${lower}_server.cpp)
            list(APPEND client_sources ${dir}/${lower}_client.cpp)
            list(APPEND server_sources ${dir}/${lower}_server.cpp)
        endif()
    endforeach()

    add_custom_command(OUTPUT ${outputs}
        COMMAND $<TARGET_FILE:vorn_interfaces> --output ${VORN_GENERATED_DIR} --family ${family}
                ${VORN_INTERFACE_DEFINITIONS}
        DEPENDS vorn_interfaces ${VORN_INTERFACE_DEFINITIONS}
        COMMENT "Generating the interface units of ${family}"
        VERBATIM)
    add_custom_target(vorn_interfaces_${stem}_generated DEPENDS ${outputs})
    add_dependencies(vorn_interfaces_generated vorn_interfaces_${stem}_generated)

    # The libraries of the families this one uses.
    set(uses)
    foreach(line ${uses_lines})
        string(REGEX REPLACE "^[ \t]*uses[ \t]+" "" line "${line}")
        string(REGEX REPLACE "#.*$" "" line "${line}")
        string(REPLACE "," ";" names "${line}")
        foreach(used ${names})
            string(STRIP "${used}" used)
            string(TOLOWER "${used}" used)
            list(APPEND uses ${used})
        endforeach()
    endforeach()
    set(client_libs)
    set(boot_libs)
    set(server_libs)
    foreach(used ${uses})
        list(APPEND client_libs vorn_interfaces_${used})
        list(APPEND boot_libs vorn_interfaces_${used}_boot)
        list(APPEND server_libs vorn_interfaces_${used}_server)
    endforeach()
    if(enum_lines)
        list(APPEND client_libs vorn_lists)
    endif()

    file(GLOB hand_written CONFIGURE_DEPENDS ${VORN_INTERFACES_DIR}/${stem}/*.cpp)
    set(hand_server)
    set(hand_client)
    foreach(source ${hand_written})
        if(source MATCHES "_server\\.cpp$")
            list(APPEND hand_server ${source})
        else()
            list(APPEND hand_client ${source})
        endif()
    endforeach()

    vorn_library(vorn_interfaces_${stem} SOURCES ${client_sources} ${hand_client}
        LIBS vorn_interfaces_support vorn_system_calls ${client_libs})
    vorn_boot_library(vorn_interfaces_${stem}_boot SOURCES ${client_sources} ${hand_client}
        LIBS vorn_interfaces_support_boot vorn_system_calls_boot ${boot_libs})
    foreach(target vorn_interfaces_${stem} vorn_interfaces_${stem}_boot)
        add_dependencies(${target} vorn_interfaces_generated)
    endforeach()
    if(server_sources OR hand_server)
        vorn_library(vorn_interfaces_${stem}_server SOURCES ${server_sources} ${hand_server}
            LIBS vorn_interfaces_${stem} vorn_interfaces_server_support ${server_libs})
        add_dependencies(vorn_interfaces_${stem}_server vorn_interfaces_generated)
    else()
        # Only external interfaces: nothing to serve here.
        add_library(vorn_interfaces_${stem}_server INTERFACE)
        target_link_libraries(vorn_interfaces_${stem}_server INTERFACE vorn_interfaces_${stem})
    endif()

    if(EXISTS ${VORN_INTERFACES_DIR}/${stem}/CMakeLists.txt)
        add_subdirectory(${VORN_INTERFACES_DIR}/${stem})
    endif()
endfunction()

# The names table of every id, for tracing (tools/vorn links vorn_interface_names).
function(vorn_interface_names)
    if(VORN_FUZZ)
        return()
    endif()
    set(table ${VORN_GENERATED_DIR}/library/interfaces/names_table.cpp)
    add_custom_command(OUTPUT ${table}
        COMMAND $<TARGET_FILE:vorn_interfaces> --output ${VORN_GENERATED_DIR} --names ${VORN_INTERFACE_DEFINITIONS}
        DEPENDS vorn_interfaces ${VORN_INTERFACE_DEFINITIONS}
        COMMENT "Generating the names of the interface ids"
        VERBATIM)
    vorn_library(vorn_interface_names SOURCES ${VORN_INTERFACES_DIR}/names.cpp ${table})
endfunction()
