# cmake -DCOMPILER=... -DFLAGS=file -DLIBRARY=name -DHEADER=path -DEXPECT=found|missing
#       -DWORK=folder -P checkinclude.cmake
# Compiles a source holding only #include "HEADER" with the include folders in FLAGS.
file(STRINGS ${FLAGS} flags)
string(MAKE_C_IDENTIFIER "${LIBRARY}_${HEADER}" id)
set(source ${WORK}/${id}.cpp)
file(WRITE ${source} "#include \"${HEADER}\"\n")
execute_process(COMMAND ${COMPILER} -std=c++20 -fPIC -fsyntax-only ${flags} ${source}
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(EXPECT STREQUAL "found")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${LIBRARY} cannot include ${HEADER}:\n${errors}")
    endif()
elseif(result EQUAL 0)
    message(FATAL_ERROR "${LIBRARY} reaches ${HEADER}, a header of a layer it does not link")
elseif(NOT errors MATCHES "${HEADER}: No such file or directory")
    message(FATAL_ERROR "including ${HEADER} in ${LIBRARY} failed, but not for want of it:\n"
                        "${errors}")
endif()
