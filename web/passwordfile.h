#pragma once

#include <QByteArray>
#include <QString>

namespace ntr::web {

/**
 * The operators' sign-in passwords: one "OPERADOR:<Argon2id hash>" a line (libsodium's
 * crypto_pwhash_str, salt and costs inside the hash), in a file only its owner may read or
 * write. The file is read again at every check, so a password set or removed from the command
 * line counts at the next sign-in without a restart. Throws ntr::Error, naming the file, when
 * it is not owner-only or cannot be written; never shows a password or a hash.
 */
class PasswordFile
{
public:
    explicit PasswordFile(QString path);

    /** Stores a new hash for operador, replacing any earlier one (the file is created 600). */
    void set(const QString &operador, const QByteArray &password) const;
    /** Removes operador's password; false when it had none. */
    bool remove(const QString &operador) const;
    /**
     * True when operador has a password and password matches it. An unknown operator costs the
     * same hashing time as a known one, so the answer's time does not tell which codes exist.
     */
    bool verify(const QString &operador, const QByteArray &password) const;

    /** Letters, digits, '.', '_' and '-', 1 to 30 of them: a code the file's format can hold. */
    static bool isOperatorCode(const QString &operador);

private:
    QList<std::pair<QString, QByteArray>> read() const;
    void write(const QList<std::pair<QString, QByteArray>> &entries) const;

    QString m_path;
};

/** Reads a password from the terminal without echo, or from an owner-only file. */
QByteArray readPasswordFromTerminal(const QString &prompt);
QByteArray readPasswordFromFile(const QString &path);

} // namespace ntr::web
