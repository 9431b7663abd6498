# Small helpers that keep the per-folder CMakeLists.txt files short.

include(GenerateExportHeader)
include(GoogleTest)

# Headers generated at configure time (the libraries' export macros), included as sources are.
set(NTR_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

# Headers nearly every source of a layer parses: compiled once per build as a precompiled header.
set(NTR_QT_CORE_PCH <QByteArray> <QDateTime> <QHash> <QJsonArray> <QJsonObject> <QJsonValue>
                    <QList> <QMap> <QString> <QStringList> <QVariant>)
set(NTR_QT_WIDGETS_PCH ${NTR_QT_CORE_PCH} <QWidget> <QDialog> <QPainter> <QFont> <QLineEdit>
                       <QLabel> <QPushButton>)
set(NTR_TEST_PCH ${NTR_QT_WIDGETS_PCH} <QSignalSpy> <QTest> <QTemporaryDir> <gtest/gtest.h>
                 <gmock/gmock.h> "${PROJECT_SOURCE_DIR}/tests/support/printers.h")

# Each library's public include root: links, made at configure time, to the headers the
# library lists among its sources, at their paths below the source tree. A library sees its
# own headers and those of the libraries it links, never the source tree as a whole, so an
# include against the layers (the PDF writer including the screen framework) fails to build.
set(NTR_INCLUDE_ROOTS_DIR ${PROJECT_BINARY_DIR}/include-roots)

# Refuses what a helper does not know, so that a misspelt keyword is not taken as a source.
macro(ntr_refuse_unknown_arguments helper)
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "${helper}: unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
    endif()
endmacro()

# ntr_add_library(NAME STATIC|SHARED|OBJECT|MODULE [SOURCES ...] [LIBS lib ...]
#                 [PRIVATE_LIBS lib ...] [EXPORT_HEADER path])
# Every library of the tree is made here. Symbols are hidden unless marked: a shared library
# exports only what its generated header's macro marks (EXPORT_HEADER, below the build tree's
# include folder, e.g. platform/ntrcore_export.h with NTRCORE_EXPORT), and carries the
# project's version as its ABI version. LIBS are what users of the library need as well.
# Its headers (the .h among its sources, also those added later with target_sources) are
# reached through its own include root only.
function(ntr_add_library name type)
    cmake_parse_arguments(ARG "" "EXPORT_HEADER" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
    ntr_refuse_unknown_arguments("ntr_add_library(${name})")
    if(NOT type MATCHES "^(STATIC|SHARED|OBJECT|MODULE)$")
        message(FATAL_ERROR "ntr_add_library(${name}): unknown library type '${type}'")
    endif()
    add_library(${name} ${type} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${name} PUBLIC ${NTR_INCLUDE_ROOTS_DIR}/${name}
                                              ${NTR_GENERATED_INCLUDE_DIR})
    set_property(GLOBAL APPEND PROPERTY NTR_LIBRARIES ${name})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    if(type STREQUAL "SHARED")
        set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION}
                                                 SOVERSION ${PROJECT_VERSION_MAJOR})
    endif()
    if(ARG_EXPORT_HEADER)
        generate_export_header(${name} EXPORT_FILE_NAME
                               ${NTR_GENERATED_INCLUDE_DIR}/${ARG_EXPORT_HEADER})
    endif()
endfunction()

# ntr_make_include_roots(): called once every library is made. Fills each library's include
# root with links to its headers; a header that two libraries list is refused.
function(ntr_make_include_roots)
    file(REMOVE_RECURSE ${NTR_INCLUDE_ROOTS_DIR})
    get_property(libraries GLOBAL PROPERTY NTR_LIBRARIES)
    foreach(library IN LISTS libraries)
        get_target_property(sources ${library} SOURCES)
        get_target_property(source_dir ${library} SOURCE_DIR)
        if(NOT sources)
            continue()
        endif()
        foreach(source IN LISTS sources)
            if(NOT source MATCHES "\\.h$")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE
                       OUTPUT_VARIABLE header)
            cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${header} NORMALIZE inside)
            if(NOT inside)
                continue()
            endif()
            file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
            get_property(owner GLOBAL PROPERTY NTR_HEADER_OWNER_${relative})
            if(owner AND NOT owner STREQUAL library)
                message(FATAL_ERROR "${relative} is listed by both ${owner} and ${library}")
            endif()
            set_property(GLOBAL PROPERTY NTR_HEADER_OWNER_${relative} ${library})
            get_filename_component(folder ${NTR_INCLUDE_ROOTS_DIR}/${library}/${relative}
                                   DIRECTORY)
            file(MAKE_DIRECTORY ${folder})
            file(CREATE_LINK ${header} ${NTR_INCLUDE_ROOTS_DIR}/${library}/${relative} SYMBOLIC)
        endforeach()
    endforeach()
endfunction()

# ntr_component(NAME SOURCES ... [DEPENDS component ...] [LIBS lib ...] [PRIVATE_LIBS lib ...])
# Adds one layer of the platform as an OBJECT library ntrplatform_<NAME>. A shared library
# takes the objects of the components it links directly (ntr_shared_library); DEPENDS names
# the lower layers whose headers this one includes; PRIVATE_LIBS are what only its sources use.
function(ntr_component name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS;PRIVATE_LIBS" ${ARGN})
    ntr_refuse_unknown_arguments("ntr_component(${name})")
    list(TRANSFORM ARG_DEPENDS PREPEND ntrplatform_)
    ntr_add_library(ntrplatform_${name} OBJECT SOURCES ${ARG_SOURCES}
                    LIBS ${ARG_DEPENDS} Qt6::Core ${ARG_LIBS} PRIVATE_LIBS ${ARG_PRIVATE_LIBS})
endfunction()

# ntr_shared_library(NAME COMPONENTS component ... [LIBS lib ...])
# A shared library made of the objects of the named components, each exactly once; what it
# exports is marked with the macro of platform/<NAME>_export.h.
function(ntr_shared_library name)
    cmake_parse_arguments(ARG "" "" "COMPONENTS;LIBS" ${ARGN})
    ntr_refuse_unknown_arguments("ntr_shared_library(${name})")
    list(TRANSFORM ARG_COMPONENTS PREPEND ntrplatform_)
    ntr_add_library(${name} SHARED LIBS ${ARG_COMPONENTS} ${ARG_LIBS}
                    EXPORT_HEADER platform/${name}_export.h)
endfunction()

# ntr_add_test(NAME SOURCES ... LIBS ... [OWN_PCH] [SERIAL] [TOGETHER name filter]
#              [TIMEOUT seconds] [LABEL unit|integration])
# Adds tst_<NAME>, a GoogleTest executable whose cases are each a CTest entry
# tst_<NAME>.<Suite>.<case>, on Qt's offscreen platform.
# The tests share one precompiled header of Qt, GoogleTest and the test support; OWN_PCH
# compiles it for this test alone, for one whose Qt modules differ (the server's Qt Network).
# SERIAL runs the cases one at a time, for tests that share a file at a fixed place. TOGETHER
# runs the cases a GoogleTest filter selects in one process, the entry tst_<NAME>.<name>, for
# cases that share a setup costing more than themselves (a PostgreSQL cluster). LABEL (default
# unit) is the CTest label: integration for tests whose cases start servers, TLS peers or
# outside tools as a matter of course; `ctest -L unit` is the quick loop.
function(ntr_add_test name)
    cmake_parse_arguments(ARG "OWN_PCH;SERIAL" "TIMEOUT;LABEL" "SOURCES;LIBS;TOGETHER" ${ARGN})
    ntr_refuse_unknown_arguments("ntr_add_test(${name})")
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    elseif(NOT ARG_LABEL MATCHES "^(unit|integration)$")
        message(FATAL_ERROR
                "ntr_add_test(${name}): LABEL is unit or integration, not '${ARG_LABEL}'")
    endif()
    set(target tst_${name})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} ntrtestsupport_common GTest::gtest
                                            GTest::gmock)
    if(ARG_OWN_PCH)
        target_precompile_headers(${target} PRIVATE ${NTR_TEST_PCH})
    else()
        target_precompile_headers(${target} REUSE_FROM ntrtestsupport_common)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # One CTest entry per case, so that a failure names the case and -R runs one. CTest lists
    # the cases of a binary built since its last run; a loaded machine may take a while to start it.
    # The environment comes through a launcher: CMake 3.25 splits a list-valued test property
    # such as ENVIRONMENT, and the listing needs the offscreen platform too.
    set(launcher ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
                 NTR_SOURCE_DIR=${PROJECT_SOURCE_DIR} NTR_BINARY_DIR=${PROJECT_BINARY_DIR})
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
    set(properties TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABEL})
    if(ARG_SERIAL)
        list(APPEND properties RESOURCE_LOCK ${target})
    endif()
    set(discovered_only "")
    if(ARG_TOGETHER)
        list(GET ARG_TOGETHER 0 group)
        list(GET ARG_TOGETHER 1 filter)
        add_test(NAME ${target}.${group}
                 COMMAND ${launcher} $<TARGET_FILE:${target}> --gtest_filter=${filter})
        set_tests_properties(${target}.${group} PROPERTIES ${properties})
        set(discovered_only TEST_FILTER -${filter})
    endif()
    gtest_discover_tests(${target} TEST_PREFIX ${target}. NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT 120 ${discovered_only} PROPERTIES ${properties})
endfunction()
