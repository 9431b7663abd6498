# Install tree and Debian packages. Every path is relative to the prefix, and programs find
# their libraries, the screen module and the layouts relative to their own directory, so the
# same tree runs from the build folder, from /usr and from a DESTDIR.
#
# Included twice by the top-level CMakeLists.txt: before the folders (NTR_INSTALL_PATHS_ONLY,
# the paths the programs are compiled with) and after them (install rules and packages).

if(NTR_INSTALL_PATHS_ONLY)
    # libntrplatform and the screen module are private to the host: a folder of their own,
    # under the multiarch library folder where the system has one (Debian's layout).
    if(CMAKE_LIBRARY_ARCHITECTURE)
        set(NTR_INSTALL_PRIVATE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/ntr)
    else()
        set(NTR_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/ntr)
    endif()
    # The server's own copy of libntrcore, so that its package and the host's share no file.
    set(NTR_INSTALL_SERVER_LIBDIR ${NTR_INSTALL_PRIVATE_LIBDIR}-appserver)
    set(NTR_INSTALL_REPORTSDIR ${CMAKE_INSTALL_DATADIR}/ntr60000/reports)
    file(RELATIVE_PATH NTR_RELATIVE_MODULE_DIR /${CMAKE_INSTALL_BINDIR} /${NTR_INSTALL_PRIVATE_LIBDIR})
    file(RELATIVE_PATH NTR_RELATIVE_SERVER_LIB_DIR /${CMAKE_INSTALL_BINDIR} /${NTR_INSTALL_SERVER_LIBDIR})
    file(RELATIVE_PATH NTR_RELATIVE_REPORTS_DIR /${CMAKE_INSTALL_BINDIR} /${NTR_INSTALL_REPORTSDIR})

    # Debian's hardening for what it installs: checked libc calls where the code is optimised
    # (and not already watched by the sanitizers), relocations read-only and bound at start.
    if(NOT NTR_SANITIZE)
        add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()
    add_link_options(LINKER:-z,relro,-z,now)
    return()
endif()

# The host and the batch runner: module and layouts beside the installed tree; in the build
# tree the module sits beside the host and the layouts in ../reports.
target_compile_definitions(ntrhostapp PRIVATE NTR_RELATIVE_MODULE_DIR="${NTR_RELATIVE_MODULE_DIR}"
                                              NTR_RELATIVE_REPORTS_DIR="${NTR_RELATIVE_REPORTS_DIR}")

set_target_properties(ntrcore ntrpdf ntrclient ntrplatform ntr60000_module PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(ntr-host PROPERTIES INSTALL_RPATH "$ORIGIN/${NTR_RELATIVE_MODULE_DIR}")

install(TARGETS ntr-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
install(TARGETS ntrcore ntrpdf ntrclient ntrplatform LIBRARY DESTINATION ${NTR_INSTALL_PRIVATE_LIBDIR}
                                                             COMPONENT host NAMELINK_SKIP)
install(TARGETS ntr60000_module LIBRARY DESTINATION ${NTR_INSTALL_PRIVATE_LIBDIR} COMPONENT host)
file(GLOB ntr_layouts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/reports/*.json)
install(FILES ${ntr_layouts} DESTINATION ${NTR_INSTALL_REPORTSDIR} COMPONENT host)
install(FILES packaging/ntr-host.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT host)
install(FILES packaging/ntr-host.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT host)

set_target_properties(ntr-appserver PROPERTIES INSTALL_RPATH "$ORIGIN/${NTR_RELATIVE_SERVER_LIB_DIR}")
install(TARGETS ntr-appserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT appserver)
install(TARGETS ntrcore LIBRARY DESTINATION ${NTR_INSTALL_SERVER_LIBDIR} COMPONENT appserver
                        NAMELINK_SKIP)
install(FILES database/schema.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/ntr-appserver
        COMPONENT appserver)
# The service's own files sit where Debian keeps them, whatever the prefix: only the package
# carries them (cmake --install leaves the system's folders alone unless asked for the
# component "service").
install(FILES packaging/ntr-appserver.ini DESTINATION /etc/ntr COMPONENT service EXCLUDE_FROM_ALL)
install(FILES packaging/ntr-appserver.service DESTINATION /lib/systemd/system COMPONENT service
        EXCLUDE_FROM_ALL)
install(FILES packaging/ntr-appserver.logrotate DESTINATION /etc/logrotate.d RENAME ntr-appserver
        COMPONENT service EXCLUDE_FROM_ALL)
# A clinic's import folder to copy from (ntr-appserver --importar).
install(DIRECTORY database/exemplo-importacao DESTINATION ${CMAKE_INSTALL_DATADIR}/ntr-appserver
        COMPONENT appserver)

# ntr-web beside ntr-host, whose private libraries it shares and which it runs for each report;
# the page under share/ntr-web/static, where the program looks beside itself.
set_target_properties(ntr-web PROPERTIES INSTALL_RPATH "$ORIGIN/${NTR_RELATIVE_MODULE_DIR}")
install(TARGETS ntr-web RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT web)
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/web/static)
    install(DIRECTORY web/static/ DESTINATION ${CMAKE_INSTALL_DATADIR}/ntr-web/static
            COMPONENT web)
endif()
install(FILES packaging/ntr-web.ini DESTINATION /etc/ntr COMPONENT webservice EXCLUDE_FROM_ALL)
install(FILES packaging/ntr-web.service DESTINATION /lib/systemd/system COMPONENT webservice
        EXCLUDE_FROM_ALL)

# Each package's manual page and Debian's documentation files (copyright and changelog),
# compressed as Debian wants them. The same package names the components below.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
set(ntr_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog
                OUTPUT_FILE ${ntr_changelog})
foreach(component IN ITEMS host appserver web)
    set(package ntr-${component})
    set(manual ${CMAKE_BINARY_DIR}/packaging/${package}.1.gz)
    execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/man/${package}.1
                    OUTPUT_FILE ${manual})
    install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    install(FILES packaging/copyright ${ntr_changelog}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    install(FILES packaging/lintian/${package}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/packaging/man/ntr-host.1
             ${PROJECT_SOURCE_DIR}/packaging/man/ntr-appserver.1
             ${PROJECT_SOURCE_DIR}/packaging/man/ntr-web.1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ntr)
set(CPACK_PACKAGE_VENDOR "NTR")
set(CPACK_PACKAGE_CONTACT "Equipe NTR <suporte@ntr.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL appserver service host web webservice)
set(CPACK_COMPONENT_APPSERVER_GROUP appserver)
set(CPACK_COMPONENT_SERVICE_GROUP appserver)
set(CPACK_COMPONENT_HOST_GROUP host)
set(CPACK_COMPONENT_WEB_GROUP web)
set(CPACK_COMPONENT_WEBSERVICE_GROUP web)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_HOST_PACKAGE_NAME ntr-host)
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION science)
# Plugins Qt loads at run time, which dpkg-shlibdeps cannot see (libqt6svg6 draws the window icon).
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, fonts-dejavu-core, fonts-liberation2")
set(CPACK_DEBIAN_HOST_PACKAGE_RECOMMENDS "libqt6sql6-psql, qt6-translations-l10n, libqt6svg6")
set(CPACK_COMPONENT_HOST_DESCRIPTION "Ficha de Paciente (NTR60000): estação de trabalho
Aplicativo da estação da nutricionista: a tela Ficha de Paciente e seu
relatório NTR600, com visualização, impressão, PDF e editor de relatórios,
e o modo em lote (ntr-host --batch), que gera a ficha sem tela.")

set(CPACK_DEBIAN_APPSERVER_PACKAGE_NAME ntr-appserver)
set(CPACK_DEBIAN_APPSERVER_PACKAGE_SECTION science)
set(CPACK_DEBIAN_APPSERVER_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite")
set(CPACK_DEBIAN_APPSERVER_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_COMPONENT_APPSERVER_DESCRIPTION "Ficha de Paciente (NTR60000): servidor de aplicação
Servidor do módulo Ntr60000.rdmFichEtiq e da pesquisa de pacientes, sobre
SQLite ou PostgreSQL, instalado como serviço do systemd: usuário ntr,
configuração em /etc/ntr, banco em /var/lib/ntr, log e auditoria em
/var/log/ntr.")
set(CPACK_DEBIAN_APPSERVER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)

set(CPACK_DEBIAN_WEB_PACKAGE_NAME ntr-web)
set(CPACK_DEBIAN_WEB_PACKAGE_SECTION science)
# ntr-host renders every report and brings the private libraries ntr-web links.
set(CPACK_DEBIAN_WEB_PACKAGE_DEPENDS "adduser, ntr-host (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
# dpkg-shlibdeps finds those libraries in the build, since ntr-web's package does not carry them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_COMPONENT_WEB_DESCRIPTION "Ficha de Paciente (NTR60000): acesso pelo navegador
Serviço HTTPS que leva a Ficha de Paciente ao navegador do consultório, do
tablet ou de casa: a nutricionista entra com o seu código e a sua senha, e
cada ficha é gerada pelo ntr-host --batch, a mesma que a estação imprime.
Instalado como serviço do systemd: usuário ntr-web, configuração em
/etc/ntr/ntr-web.ini, senhas e chaves em /var/lib/ntr-web.")
set(CPACK_DEBIAN_WEB_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/ntr-web/conffiles
    ${PROJECT_SOURCE_DIR}/packaging/debian/ntr-web/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/ntr-web/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/ntr-web/postrm)

include(CPack)
