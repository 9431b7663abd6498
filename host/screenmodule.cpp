/*
 * Finds a screen's plugin library, checks its embedded name and version, loads it and calls one of
 * its functions by name. A call goes through load, which searches the directories and checks the
 * metadata before any of the library's code runs. The loaded library is kept in m_library, so
 * later calls go straight to the function. A failed step throws and leaves nothing stored, so the
 * next call starts again from the search.
 */
#include "host/screenmodule.h"

#include "platform/core/errors.h"
#include "platform/hostapi/installpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

namespace ntrhost {

ScreenModule::ScreenModule(QString baseName, QStringList searchDirectories, QString version)
    : m_baseName(std::move(baseName))
    , m_searchDirectories(std::move(searchDirectories))
    , m_version(std::move(version))
{}

// The library is deliberately never unloaded: its code backs windows and globals the host
// may still reach until it exits.
ScreenModule::~ScreenModule() = default;

QStringList ScreenModule::defaultSearchDirectories()
{
    QStringList directories{QCoreApplication::applicationDirPath(),
                            ntr::installedPath(QStringLiteral(NTR_RELATIVE_MODULE_DIR))};
    // The two folders can be the same one; without this it would be searched twice and named twice
    // in the "not found" message.
    directories.removeDuplicates();
    return directories;
}

QString ScreenModule::fileName() const
{
    return QStringLiteral("lib%1.so").arg(m_baseName);
}

QString ScreenModule::findLibrary() const
{
    for (const QString &directory : m_searchDirectories) {
        const QFileInfo candidate(QDir(directory), fileName());
        // A directory that happens to bear the library's name is passed over.
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    QStringList shown;
    for (const QString &directory : m_searchDirectories)
        shown << QDir::toNativeSeparators(directory);
    throw ntr::Error(QStringLiteral("O módulo da tela (%1) não foi encontrado. Procurado em: %2. "
                                    "Verifique a instalação do NTR.")
                         .arg(fileName(), shown.join(QStringLiteral("; "))));
}

void ScreenModule::checkMetadata(const QString &path) const
{
    // Read from the file without loading it, so a module of another version runs no code.
    const QJsonObject metaData
        = QPluginLoader(path).metaData().value(QLatin1String("MetaData")).toObject();
    const QString shown = QDir::toNativeSeparators(path);
    // A file without Qt plugin metadata yields an empty object, so its name reads as empty and it
    // is refused here as well.
    if (metaData.value(QLatin1String("Name")).toString() != m_baseName)
        throw ntr::Error(QStringLiteral("O arquivo %1 não é o módulo da tela %2. Verifique a "
                                        "instalação do NTR.")
                             .arg(shown, m_baseName));
    const QString version = metaData.value(QLatin1String("Version")).toString();
    // The versions are compared as text, with no ordering or tolerance: "1.2" and "1.2.0" would
    // not match.
    if (version != m_version)
        throw ntr::Error(QStringLiteral("O módulo da tela %1 é da versão %2, mas este NTR é da "
                                        "versão %3. Instale o módulo da mesma versão do NTR.")
                             .arg(shown,
                                  version.isEmpty() ? QStringLiteral("desconhecida") : version,
                                  m_version));
}

void ScreenModule::load()
{
    if (m_library && m_library->isLoaded())
        return;
    const QString path = findLibrary();
    checkMetadata(path);
    // Held locally until it has loaded, so a failure never leaves a half-ready library in
    // m_library.
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load())
        throw ntr::Error(
            QStringLiteral("O módulo da tela %1 não pôde ser carregado: %2")
                .arg(QDir::toNativeSeparators(library->fileName()), library->errorString()));
    m_library = std::move(library);
}

void ScreenModule::call(const char *entry)
{
    load();
    using Entry = void (*)();
    // resolve looks up the plain exported symbol, so the module must declare the entry extern "C".
    // The cast checks nothing: an entry with parameters or a result would be called wrongly.
    const auto function = reinterpret_cast<Entry>(m_library->resolve(entry));
    if (!function)
        throw ntr::Error(
            QStringLiteral("O módulo da tela %1 não tem a entrada %2. O módulo pode "
                           "ser de outra versão do NTR.")
                .arg(QDir::toNativeSeparators(m_library->fileName()), QLatin1String(entry)));
    function();
}

} // namespace ntrhost
