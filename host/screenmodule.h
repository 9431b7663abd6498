#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace ntrhost {

/**
 * A screen module ("package") loaded at run time and its entry point. The library is found
 * by its base name ("ntr60000" for libntr60000.so) in the given directories, first match
 * first; it stays loaded for the host's lifetime, because its windows live in the host.
 */
class ScreenModule
{
public:
    ScreenModule(QString baseName, QStringList searchDirectories);
    ~ScreenModule();

    /** Beside the executable (build tree, portable copy), then the installed module folder. */
    static QStringList defaultSearchDirectories();

    const QString &baseName() const { return m_baseName; }
    /** libntr60000.so for "ntr60000". */
    QString fileName() const;

    /**
     * Loads the library when needed and calls its entry (no arguments, no result). Throws
     * ntr::Error in Portuguese when the library is not found, does not load, or lacks entry.
     */
    void call(const char *entry);

private:
    QString findLibrary() const;
    void load();

    QString m_baseName;
    QStringList m_searchDirectories;
    std::unique_ptr<QLibrary> m_library;
};

} // namespace ntrhost
