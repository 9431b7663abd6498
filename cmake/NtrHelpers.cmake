# Small helpers that keep the per-folder CMakeLists.txt files short.

# Headers nearly every source of a layer parses: compiled once per build as a precompiled header.
set(NTR_QT_CORE_PCH <QByteArray> <QDateTime> <QHash> <QJsonArray> <QJsonObject> <QJsonValue>
                    <QList> <QMap> <QString> <QStringList> <QVariant>)
set(NTR_QT_WIDGETS_PCH ${NTR_QT_CORE_PCH} <QWidget> <QDialog> <QPainter> <QFont> <QLineEdit>
                       <QLabel> <QPushButton>)
set(NTR_TEST_PCH ${NTR_QT_WIDGETS_PCH} <QSignalSpy> <QTest> <QTemporaryDir> <gtest/gtest.h>
                 <gmock/gmock.h> "${PROJECT_SOURCE_DIR}/tests/support/printers.h")

# ntr_component(NAME SOURCES ... [DEPENDS component ...] [LIBS lib ...] [PRIVATE_LIBS lib ...])
# Adds one layer of the platform as an OBJECT library ntrplatform_<NAME>. A shared library
# takes the objects of the components it links directly (ntr_shared_library); DEPENDS names
# the lower layers whose headers this one includes; PRIVATE_LIBS are what only its sources use.
function(ntr_component name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS;PRIVATE_LIBS" ${ARGN})
    set(target ntrplatform_${name})
    add_library(${target} OBJECT ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    foreach(dep IN LISTS ARG_DEPENDS)
        target_link_libraries(${target} PUBLIC ntrplatform_${dep})
    endforeach()
    target_link_libraries(${target} PUBLIC Qt6::Core ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# ntr_shared_library(NAME COMPONENTS component ... [LIBS lib ...])
# A shared library made of the objects of the named components, each exactly once.
function(ntr_shared_library name)
    cmake_parse_arguments(ARG "" "" "COMPONENTS;LIBS" ${ARGN})
    add_library(${name} SHARED)
    foreach(component IN LISTS ARG_COMPONENTS)
        target_link_libraries(${name} PUBLIC ntrplatform_${component})
    endforeach()
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# ntr_add_test(NAME SOURCES ... LIBS ... [OWN_PCH] [TIMEOUT seconds])
# Adds tst_<NAME>, a GoogleTest executable registered with CTest, on Qt's offscreen platform.
# The tests share one precompiled header of Qt, GoogleTest and the test support; OWN_PCH
# compiles it for this test alone, for one whose Qt modules differ (the server's Qt Network).
function(ntr_add_test name)
    cmake_parse_arguments(ARG "OWN_PCH" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    set(target tst_${name})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} ntrtestsupport_common GTest::gtest
                                            GTest::gmock)
    if(ARG_OWN_PCH)
        target_precompile_headers(${target} PRIVATE ${NTR_TEST_PCH})
    else()
        target_precompile_headers(${target} REUSE_FROM ntrtestsupport_common)
    endif()
    add_test(NAME ${target} COMMAND ${target})
    set(env "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8" "NTR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "NTR_BINARY_DIR=${PROJECT_BINARY_DIR}")
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
