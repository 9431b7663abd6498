/*
 * Keeps operators' passwords as libsodium hashes in a text file, one "operator:hash" line each,
 * and reads new passwords from a terminal or a file. set and remove load the whole list, change it
 * and write it back, while verify only reads. No entry is cached, so a change to the file counts
 * from the next verify on.
 */
#include "web/passwordfile.h"

#include "platform/core/atomicfile.h"
#include "platform/core/errors.h"
#include "platform/core/keyfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace ntr::web {

namespace {

const QString fileWhat = QStringLiteral("de senhas");

// Can be called repeatedly: sodium_init returns 1, not an error, when the library is already
// initialised.
void requireSodium()
{
    if (sodium_init() < 0)
        throw Error(QStringLiteral("A biblioteca de criptografia (libsodium) não pôde ser "
                                   "iniciada."));
}

QByteArray hashOf(const QByteArray &password)
{
    requireSodium();
    char hash[crypto_pwhash_STRBYTES];
    // The resulting string carries its own salt and cost settings, so verifying needs nothing but
    // this string and the password. Hashing the same password twice gives different strings.
    if (crypto_pwhash_str(hash, password.constData(), quint64(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw Error(QStringLiteral("Sem memória para calcular o resumo da senha."));
    return QByteArray(hash);
}

bool matches(const QByteArray &hash, const QByteArray &password)
{
    return crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                    quint64(password.size()))
           == 0;
}

/** A hash of nothing anyone knows, checked against when the operator has none. */
const QByteArray &decoyHash()
{
    // Made on first use and kept for the life of the process; initialising a local static is
    // thread-safe.
    static const QByteArray hash = [] {
        QByteArray random(32, Qt::Uninitialized);
        randombytes_buf(random.data(), size_t(random.size()));
        return hashOf(random);
    }();
    return hash;
}

} // namespace

PasswordFile::PasswordFile(QString path)
    : m_path(std::move(path))
{}

bool PasswordFile::isOperatorCode(const QString &operador)
{
    static const QRegularExpression code(QStringLiteral("^[A-Za-z0-9._-]{1,30}$"));
    return code.match(operador).hasMatch();
}

QList<std::pair<QString, QByteArray>> PasswordFile::read() const
{
    QList<std::pair<QString, QByteArray>> entries;
    // A file that does not exist yet is an empty list, which lets the first set create it.
    if (!QFileInfo::exists(m_path))
        return entries;
    requireOwnerOnly(m_path, fileWhat);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("O arquivo de senhas %1 não pôde ser lido: %2.")
                        .arg(m_path, file.errorString()));
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        const QString operador = QString::fromUtf8(line.left(colon));
        // One bad line rejects the whole file. As set and remove read before they write, they
        // cannot replace a damaged file with a shortened list.
        if (colon <= 0 || !isOperatorCode(operador))
            throw Error(QStringLiteral("O arquivo de senhas %1 está danificado na linha %2.")
                            .arg(m_path)
                            .arg(lineNumber));
        entries.append({operador, line.mid(colon + 1)});
    }
    return entries;
}

void PasswordFile::write(const QList<std::pair<QString, QByteArray>> &entries) const
{
    QByteArray bytes;
    for (const auto &[operador, hash] : entries)
        bytes += operador.toUtf8() + ':' + hash + '\n';
    // QSaveFile collects the bytes in a temporary file, so the old list stays whole until the
    // commit.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("O arquivo de senhas %1 não pôde ser escrito: %2.")
                        .arg(m_path, file.errorString()));
    // Owner-only before a byte is written, so the hashes are never readable by others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    commitSaveFile(file, m_path);
}

void PasswordFile::set(const QString &operador, const QByteArray &password) const
{
    if (!isOperatorCode(operador))
        throw Error(QStringLiteral("O código de operador \"%1\" não é válido: use letras, "
                                   "dígitos, '.', '_' ou '-', até 30.")
                        .arg(operador));
    if (password.size() < 8)
        throw Error(QStringLiteral("A senha deve ter pelo menos 8 caracteres."));
    auto entries = read();
    // An existing entry is dropped and the new one goes to the end, so the operator has one line
    // however often the password is set. Hashing comes before write, and a failure there leaves
    // the file as it was.
    entries.removeIf([&](const auto &entry) { return entry.first == operador; });
    entries.append({operador, hashOf(password)});
    write(entries);
}

bool PasswordFile::remove(const QString &operador) const
{
    auto entries = read();
    // The file is rewritten only when something was removed.
    if (entries.removeIf([&](const auto &entry) { return entry.first == operador; }) == 0)
        return false;
    write(entries);
    return true;
}

bool PasswordFile::verify(const QString &operador, const QByteArray &password) const
{
    requireSodium();
    for (const auto &[known, hash] : read())
        if (known == operador)
            return matches(hash, password);
    // The result is ignored on purpose. Checking against the decoy costs the hashing work a wrong
    // password would, so a quick refusal does not reveal that the operator has no entry.
    matches(decoyHash(), password);
    return false;
}

QByteArray readPasswordFromTerminal(const QString &prompt)
{
    std::fputs(qPrintable(prompt), stderr);
    std::fflush(stderr);
    termios saved{};
    // tcgetattr fails when standard input is a pipe or a file; the line is then read as it comes,
    // with no echo to switch off or restore.
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards what was typed before the prompt, so it does not become part of
        // the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed either, so the line break is written here.
        std::fputs("\n", stderr);
    }
    return QByteArray::fromStdString(line);
}

QByteArray readPasswordFromFile(const QString &path)
{
    requireOwnerOnly(path, QStringLiteral("da senha"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("O arquivo da senha %1 não pôde ser lido: %2.")
                        .arg(path, file.errorString()));
    QByteArray password = file.readAll();
    // Editors and echo end a file with a line break that is not part of the password:
    // "abc12345\r\n" becomes "abc12345". Spaces are kept.
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    return password;
}

} // namespace ntr::web
