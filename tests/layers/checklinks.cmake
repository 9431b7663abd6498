# cmake -DPROGRAM=file -DFORBIDDEN=regex -P checklinks.cmake
# Lists the shared libraries the program loads, its own and theirs (ldd), and fails on one
# whose name FORBIDDEN matches.
execute_process(COMMAND ldd ${PROGRAM} RESULT_VARIABLE result OUTPUT_VARIABLE loaded
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ldd ${PROGRAM} failed:\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${loaded}")
set(found "")
foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE " .*" "" name "${line}")
    if(name MATCHES "${FORBIDDEN}")
        list(APPEND found ${name})
    endif()
endforeach()
if(found)
    list(JOIN found ", " found)
    message(FATAL_ERROR "${PROGRAM} loads ${found}")
endif()
