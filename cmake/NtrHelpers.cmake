# Small helpers that keep the per-folder CMakeLists.txt files short.

# ntr_platform_component(NAME SOURCES ... [DEPENDS comp ...] [LIBS lib ...])
# Adds one part of libntrplatform as a static, position-independent library named
# ntrplatform_<NAME>. libntrplatform.so takes every component whole; unit tests of one
# component may link the component alone, so one unfinished part never blocks another's tests.
function(ntr_platform_component name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
    set(target ntrplatform_${name})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    foreach(dep IN LISTS ARG_DEPENDS)
        target_link_libraries(${target} PUBLIC ntrplatform_${dep})
    endforeach()
    target_link_libraries(${target} PUBLIC Qt6::Core ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY NTR_PLATFORM_COMPONENTS ${target})
endfunction()

# ntr_add_test(NAME SOURCES ... LIBS ... [GUI])
# Adds tst_<NAME>, a GoogleTest executable registered with CTest. GUI tests run on Qt's
# offscreen platform.
function(ntr_add_test name)
    cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    set(target tst_${name})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} ntrtestsupport_common GTest::gtest GTest::gmock)
    add_test(NAME ${target} COMMAND ${target})
    set(env "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8" "NTR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "NTR_BINARY_DIR=${PROJECT_BINARY_DIR}")
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${env}")
    if(ARG_TIMEOUT)
        set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    else()
        set_tests_properties(${target} PROPERTIES TIMEOUT 300)
    endif()
endfunction()
