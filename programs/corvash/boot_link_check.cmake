# Run after a boot-build program is linked: fails, and removes the program, when it holds code
# that only the normal build has: exception or RTTI machinery, or units of the normal library.
#   cmake -DNM=<nm> -DPROGRAM=<executable> [-DRUNTIME_TEXTS=ON] -P boot_link_check.cmake
# With RUNTIME_TEXTS, the C++ run time's own exception machinery is let through: a program whose
# boot clients return texts links the standard string, which carries it (a failed allocation
# there ends the program). Exceptions and type information of Vorn's own code are still refused.
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${PROGRAM})
    message(FATAL_ERROR "boot link check: cannot list the symbols of ${PROGRAM}")
endif()

set(forbidden
    "__cxa_throw" "__cxa_allocate_exception" "__cxa_begin_catch" "__gxx_personality_v0"
    "typeinfo for " "typeinfo name for ")
if(RUNTIME_TEXTS)
    set(forbidden "typeinfo for [^\n]*Vorn::" "typeinfo name for [^\n]*Vorn::")
endif()
list(APPEND forbidden
    "Vorn::System_Calls::exit\\(" "Vorn::System_Calls::Client::" "Vorn::System_Calls::Server::"
    "Vorn::System_Calls::Own_Bank::" "Vorn::Server::" "Vorn::Runtime::" "Vorn::Range_Error"
    "Vorn::Index_Error" "Vorn::Invalid_Data_Error" "Vorn::Program_Error")
set(found)
foreach(pattern IN LISTS forbidden)
    string(REGEX MATCH "[^\n]*${pattern}[^\n]*" line "${symbols}")
    if(line)
        list(APPEND found "${line}")
    endif()
endforeach()
if(found)
    file(REMOVE ${PROGRAM})
    list(JOIN found "\n  " lines)
    message(FATAL_ERROR "boot link check: ${PROGRAM} holds normal-build code:\n  ${lines}")
endif()
