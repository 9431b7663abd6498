/*
 * Finds a shared library by its base name in a list of folders, loads it the first time it is
 * needed and runs one function from it. Each call goes through load(), which asks findLibrary()
 * for a path only while no loaded library is held, and then looks up the entry by name. A failure
 * at any of these steps is thrown as ntr::Error with text meant for the user.
 */
#include "host/screenmodule.h"

#include "platform/host/errors.h"
#include "platform/host/installpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ntrhost {

ScreenModule::ScreenModule(QString baseName, QStringList searchDirectories)
    : m_baseName(std::move(baseName))
    , m_searchDirectories(std::move(searchDirectories))
{}

// The library is deliberately never unloaded: its code backs windows and globals the host
// may still reach until it exits.
ScreenModule::~ScreenModule() = default;

QStringList ScreenModule::defaultSearchDirectories()
{
    QStringList directories{QCoreApplication::applicationDirPath(),
                            ntr::installedPath(QStringLiteral(NTR_RELATIVE_MODULE_DIR))};
    // When both paths are the same text, the folder stays once in its first position, so it is
    // neither searched nor named twice in the error.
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

void ScreenModule::load()
{
    if (m_library && m_library->isLoaded())
        return;
    auto library = std::make_unique<QLibrary>(findLibrary());
    if (!library->load())
        throw ntr::Error(
            QStringLiteral("O módulo da tela %1 não pôde ser carregado: %2")
                .arg(QDir::toNativeSeparators(library->fileName()), library->errorString()));
    // Stored only after a successful load, so a failed attempt leaves the member as it was and the
    // next call searches again.
    m_library = std::move(library);
}

void ScreenModule::call(const char *entry)
{
    load();
    using Entry = void (*)();
    // The symbol is looked up by its exact name, so the module must export it unmangled. The cast
    // cannot check the signature.
    const auto function = reinterpret_cast<Entry>(m_library->resolve(entry));
    if (!function)
        throw ntr::Error(
            QStringLiteral("O módulo da tela %1 não tem a entrada %2. O módulo pode "
                           "ser de outra versão do NTR.")
                .arg(QDir::toNativeSeparators(m_library->fileName()), QLatin1String(entry)));
    function();
}

} // namespace ntrhost
