# A test: cmake -DPROGRAM=<program> -DFORBIDDEN=<regex> -P CheckNeeded.cmake
# Fails when the program asks the loader for a shared library matching
# FORBIDDEN: the server alone must start on a machine without display, sound,
# fonts or movie libraries.
execute_process(COMMAND readelf -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "readelf could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
set(faults)
foreach(entry IN LISTS needed)
    string(REGEX REPLACE "Shared library: \\[(.*)\\]" "\\1" name "${entry}")
    if(name MATCHES "${FORBIDDEN}")
        list(APPEND faults "${name}")
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "${PROGRAM} needs ${faults}")
endif()
message(STATUS "${PROGRAM} needs ${needed}")
