#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace ntr::appserver {

/** Whose key a request presents. */
struct KeyOwner
{
    QString name;         ///< the operator's code, or the gateway's name
    bool gateway = false; ///< a gateway acts for the operator it names in X-Operador
};

/** One key of the file as --listar-chaves shows it. */
struct KeyInfo
{
    QString id; ///< the first digits of its hash: names the key without revealing it
    KeyOwner owner;
    QDate issued; ///< invalid for a key issued before keys had dates
};

/**
 * The access keys as the server keeps them: one "OPERADOR:<SHA-256 of the key, in hex>:
 * operador:<issue date>" a line, or "NOME:<hash>:gateway:<date>" for a gateway (ntr-web) that
 * calls for many operators, so the file holds no key that could be used if it were read. Lines
 * without the date (and without the kind, for an operator) are read as well. Keys are 256-bit
 * random values, which a plain hash protects as well as a slow password hash would. An
 * operator may hold several keys, so that a new one is handed out before the old is revoked.
 */
class OperatorKeys
{
public:
    /** Length in hexadecimal digits of every key issued. */
    static constexpr int keyLength = 64;

    /**
     * Reads the file. Refuses, with Error, a missing file, a symbolic link, one that group or
     * others may write or that another user owns, one in a folder others may write (it decides
     * who may act as whom), and a malformed line.
     */
    static OperatorKeys load(const QString &path);

    /** Whether name may stand for an operator or a gateway (up to 10 letters or digits). */
    static bool validName(const QString &name);
    /** Whose key this is, or none; every entry is compared in constant time. */
    std::optional<KeyOwner> ownerOf(const QByteArray &key) const;

    /**
     * Makes a random key for name (an operator, or a gateway), writes it to keyFile (mode
     * 600) and adds its hash to the keys file at path (created when missing). Throws Error.
     */
    static void
    issue(const QString &path, const QString &name, const QString &keyFile, bool gateway = false);
    /** Digits of a key's id. */
    static constexpr int idLength = 12;
    /**
     * Removes the key whose id is idOrName, or every key of the operator (or gateway) of that
     * name; returns the keys removed. Throws Error when none is.
     */
    static QList<KeyInfo> revoke(const QString &path, const QString &idOrName);
    /** Every key of the file in its order. Throws Error. */
    static QList<KeyInfo> list(const QString &path);

private:
    struct Entry
    {
        KeyOwner owner;
        QByteArray hash; ///< raw SHA-256, 32 bytes
        QDate issued;
        KeyInfo info() const;
    };
    static QList<Entry> read(const QString &path);
    static void write(const QString &path, const QList<Entry> &entries);

    QList<Entry> m_entries;
};

/**
 * The keys file of a running server, read again when it changes on disk (checked at most
 * every pollInterval) or when reload() is called (SIGHUP). A file that became unreadable or
 * malformed keeps the keys last read and is reported once. Reloaded on one thread, read on any.
 */
class OperatorKeyStore
{
public:
    static constexpr int pollIntervalMs = 500;

    explicit OperatorKeyStore(QString path);

    /**
     * The keys as last read, from any thread: a reload on another thread swaps in a new set
     * and leaves this one whole while it is used, and the next call sees the new set.
     */
    std::shared_ptr<const OperatorKeys> keys() const
    {
        std::lock_guard lock(m_mutex);
        return m_keys;
    }
    /**
     * Rereads the file when anything of it changed (size, times, inode, owner or mode);
     * returns the problem, if any.
     */
    QString reloadIfChanged();
    /** Rereads the file now; returns the problem, if any. */
    QString reload();

private:
    QString m_path;
    mutable std::mutex m_mutex;
    std::shared_ptr<const OperatorKeys> m_keys;
    QByteArray m_stamp;
};

} // namespace ntr::appserver
