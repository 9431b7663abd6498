/*
 * Keeps the access keys in a text file that holds only their SHA-256 hashes, and finds the owner
 * of a key presented by a client. Loading, listing, issuing and revoking share one strict parser,
 * which rejects the whole file at the first malformed line. Issuing and revoking hold a lock from
 * reading to writing and replace the file by a rename, so readers need no lock: they see the old
 * file or the new one. OperatorKeyStore holds a loaded set behind a mutex and swaps in another
 * only once it has loaded completely.
 */
#include "appserver/operatorkeys.h"

#include "platform/core/errors.h"
#include "platform/core/keyfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ntr::appserver {

namespace {

// The allowed characters leave out the colon, which separates the fields of a line, and '#', which
// would turn the line into a comment. They are ASCII, so the Latin-1 conversions in read and write
// lose nothing.
bool validOperatorCode(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.-]{1,10}$"));
    return pattern.match(code).hasMatch();
}

/** The third field of a line: whose key it is. */
const QByteArray gatewayMark = QByteArrayLiteral("gateway");
const QByteArray operatorMark = QByteArrayLiteral("operador");

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

/** The same whatever the bytes; a and b are of equal length. */
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // Differences are gathered with OR instead of returning at the first one, so the time taken
    // doesn't tell how many leading bytes matched. For example 0x41 against 0x43 leaves 0x02,
    // which no later byte can clear.
    unsigned difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= unsigned(static_cast<unsigned char>(a[i] ^ b[i]));
    return difference == 0;
}

/** Writes bytes to path through a private temporary file renamed over it: mode 600. */
void writePrivateFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    // mkstemp fills in the X's in place. The temporary file sits beside the target because rename
    // replaces a file atomically only within one file system.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw Error(QStringLiteral("Não foi possível gravar %1: %2.")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    bool written = ::fchmod(fd, 0600) == 0;
    // write may accept fewer bytes than asked: if 60 of 100 are taken, the next turn sends the
    // remaining 40 from offset 60. A result of 0 or -1 ends the loop as a failure.
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    written = written && ::fsync(fd) == 0;
    // close stands first in the condition so that it runs even when an earlier step failed.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        // Saved at once because unlink may overwrite errno before the message is built.
        const int error = errno;
        ::unlink(temporary.constData());
        throw Error(QStringLiteral("Não foi possível gravar %1: %2.")
                        .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

/**
 * The keys file decides who may act as whom: a symbolic link could be pointed elsewhere, and
 * in a folder others may write the file could be replaced under the server.
 */
void requireTrustedPlace(const QString &path)
{
    struct stat link
    {
    };
    // lstat looks at the link itself, where stat would follow it. If the path doesn't exist the
    // call fails and this check passes, leaving that case to the caller.
    if (::lstat(QFile::encodeName(path).constData(), &link) == 0 && S_ISLNK(link.st_mode))
        throw Error(QStringLiteral("O arquivo das chaves dos operadores %1 é um link simbólico; "
                                   "aponte servidor/chaves para o arquivo em si.")
                        .arg(path));
    const QString folder = QFileInfo(path).absolutePath();
    struct stat directory
    {
    };
    // Tests the write bit for others: a folder of mode 0777 is refused, one of 0755 passes.
    if (::stat(QFile::encodeName(folder).constData(), &directory) == 0
        && (directory.st_mode & S_IWOTH))
        throw Error(QStringLiteral("A pasta %1 do arquivo das chaves dos operadores pode ser "
                                   "alterada por outros usuários; guarde as chaves numa pasta "
                                   "só do usuário do servidor (chmod o-w).")
                        .arg(folder));
}

/** Holds an exclusive lock beside the keys file, so two commands never lose each other's line. */
class KeysFileLock
{
public:
    // The lock is on a separate file because writePrivateFile puts a new file in place of the keys
    // file; a lock on the old one would not stop a process that opens the new one.
    explicit KeysFileLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC,
                      0600))
    {
        // Waits until any other holder is done; it doesn't fail just because the lock is taken.
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
            throw Error(QStringLiteral("Não foi possível travar o arquivo das chaves %1: %2.")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Closing the descriptor releases the lock. The .lock file itself stays for the next use.
    ~KeysFileLock() { ::close(m_fd); }
    KeysFileLock(const KeysFileLock &) = delete;
    KeysFileLock &operator=(const KeysFileLock &) = delete;

private:
    int m_fd;
};

} // namespace

QList<OperatorKeys::Entry> OperatorKeys::read(const QString &path)
{
    if (path.isEmpty())
        throw Error(QStringLiteral(
            "Arquivo das chaves dos operadores não informado (--keys-file ou servidor/chaves)."));
    if (!QFileInfo::exists(path))
        throw Error(QStringLiteral("Arquivo das chaves dos operadores não encontrado: %1 (emita "
                                   "uma chave com --emitir-chave).")
                        .arg(path));
    requireTrustedPlace(path);
    requireOwnerOnly(path, QStringLiteral("das chaves dos operadores"), OthersMay::Read);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler o arquivo das chaves dos operadores %1.")
                        .arg(path));
    QList<Entry> entries;
    int lineNumber = 0;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        ++lineNumber;
        const QByteArray line = raw.trimmed();
        // Blank lines and comments are skipped but still counted, so the number in an error
        // matches what an editor shows.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> parts = line.split(':');
        const QString code = QString::fromLatin1(parts.first());
        const QByteArray hex = parts.value(1);
        const QByteArray hash = QByteArray::fromHex(hex);
        // The third and fourth fields may be absent: a line of only code and hash is an operator's
        // key with no issue date.
        const QByteArray kind = parts.value(2, operatorMark);
        const bool gateway = kind == gatewayMark;
        const QByteArray dateText = parts.value(3);
        const QDate issued = QDate::fromString(QString::fromLatin1(dateText), Qt::ISODate);
        // fromHex skips characters that aren't hex digits, so sizes alone prove little. With one
        // 'g' among 64 characters, the 63 digits left still give 32 bytes; only encoding them
        // again and comparing exposes it. A fourth field, when present, must be a valid ISO date.
        if (parts.size() < 2 || parts.size() > 4 || (kind != operatorMark && !gateway)
            || (parts.size() == 4 && !issued.isValid()) || !validOperatorCode(code)
            || hex.size() != 64 || hash.size() != 32 || hash.toHex() != hex.toLower())
            throw Error(QStringLiteral("Linha %1 do arquivo das chaves dos operadores %2 "
                                       "malformada (esperado OPERADOR:<hash>:operador:<data> ou "
                                       "NOME:<hash>:gateway:<data>).")
                            .arg(lineNumber)
                            .arg(path));
        entries.append({{code, gateway}, hash, issued});
    }
    return entries;
}

void OperatorKeys::write(const QString &path, const QList<Entry> &entries)
{
    // The text is rebuilt from the entries alone, so comments and blank lines are not carried
    // over, and a two-field line gains its type. An absent date is left out, since read would
    // reject an empty fourth field.
    QByteArray text;
    for (const Entry &entry : entries)
        text += entry.owner.name.toLatin1() + ':' + entry.hash.toHex() + ':'
                + (entry.owner.gateway ? gatewayMark : operatorMark)
                + (entry.issued.isValid() ? ':' + entry.issued.toString(Qt::ISODate).toLatin1()
                                          : QByteArray())
                + '\n';
    writePrivateFile(path, text);
}

OperatorKeys OperatorKeys::load(const QString &path)
{
    OperatorKeys keys;
    keys.m_entries = read(path);
    return keys;
}

std::optional<KeyOwner> OperatorKeys::ownerOf(const QByteArray &key) const
{
    if (key.size() != keyLength)
        return std::nullopt;
    const QByteArray hash = sha256(key);
    std::optional<KeyOwner> found;
    // sameBytes comes before !found so that every entry is compared, even after a match. If a hash
    // occurs twice, the first entry decides the owner.
    for (const Entry &entry : m_entries)
        if (sameBytes(entry.hash, hash) && !found)
            found = entry.owner;
    return found;
}

bool OperatorKeys::validName(const QString &name)
{
    return validOperatorCode(name);
}

void OperatorKeys::issue(const QString &path,
                         const QString &name,
                         const QString &keyFile,
                         bool gateway)
{
    if (!validOperatorCode(name))
        throw Error(QStringLiteral("Nome inválido: %1 (até 10 letras, dígitos, '_', '.' ou '-').")
                        .arg(name));
    // Held until the function returns, so no other issue or revoke can change the file between the
    // read and the write.
    const KeysFileLock lock(path);
    // The first key issued creates the file; an existing one must parse in full, or nothing is
    // issued.
    const QList<Entry> entries = QFileInfo::exists(path) ? read(path) : QList<Entry>();
    // Eight 32-bit values make 32 random bytes, written as 64 hex digits.
    quint32 random[8];
    QRandomGenerator::system()->fillRange(random);
    const QByteArray key
        = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
    // The key file goes first: if it can't be written, no entry is added for a key nobody
    // received. The hash covers the hex text without the newline.
    writePrivateFile(keyFile, key + '\n');
    // Appends without replacing, so earlier keys under the same name keep working until revoked.
    write(path, entries + QList<Entry>{{{name, gateway}, sha256(key), QDate::currentDate()}});
}

KeyInfo OperatorKeys::Entry::info() const
{
    // The ID is the start of the stored hash, so it can be shown without revealing the key.
    return {QString::fromLatin1(hash.toHex().left(idLength)), owner, issued};
}

QList<KeyInfo> OperatorKeys::revoke(const QString &path, const QString &idOrName)
{
    const KeysFileLock lock(path);
    QList<Entry> entries = read(path);
    QList<KeyInfo> removed;
    entries.removeIf([&](const Entry &entry) {
        const KeyInfo info = entry.info();
        // An ID matches in either letter case, a name only exactly. A name removes all its keys,
        // operator and gateway alike.
        const bool match
            = info.id.compare(idOrName, Qt::CaseInsensitive) == 0 || entry.owner.name == idOrName;
        if (match)
            removed.append(info);
        return match;
    });
    // Thrown before write, so a mistyped name leaves the file untouched.
    if (removed.isEmpty())
        throw Error(QStringLiteral("Nenhuma chave com o ID ou do operador %1 em %2 (veja "
                                   "--listar-chaves).")
                        .arg(idOrName, path));
    write(path, entries);
    return removed;
}

QList<KeyInfo> OperatorKeys::list(const QString &path)
{
    QList<KeyInfo> infos;
    for (const Entry &entry : read(path))
        infos.append(entry.info());
    return infos;
}

OperatorKeyStore::OperatorKeyStore(QString path)
    : m_path(std::move(path))
{
    // Calls load directly so that an unusable file makes construction fail; reload would turn the
    // error into a returned message.
    m_keys = std::make_shared<const OperatorKeys>(OperatorKeys::load(m_path));
    reloadIfChanged();
}

// Returns an empty string when nothing changed or the new keys were taken, otherwise the reason
// they were refused. A file that can't be examined gives an empty stamp.
QString OperatorKeyStore::reloadIfChanged()
{
    struct stat info
    {
    };
    QByteArray stamp;
    if (::stat(QFile::encodeName(m_path).constData(), &info) == 0)
        // The change time too: a chmod or chown alone can make a refused file acceptable.
        stamp = QByteArray::number(qulonglong(info.st_dev)) + ' '
                + QByteArray::number(qulonglong(info.st_ino)) + ' '
                + QByteArray::number(qlonglong(info.st_size)) + ' '
                + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.'
                + QByteArray::number(qlonglong(info.st_mtim.tv_nsec)) + ' '
                + QByteArray::number(qlonglong(info.st_ctim.tv_sec)) + '.'
                + QByteArray::number(qlonglong(info.st_ctim.tv_nsec));
    if (stamp == m_stamp)
        return {};
    // Recorded even if the reload fails, so a bad file is reported once and not parsed again until
    // it changes. As the stamp predates the reading, a change made in between shows up at the next
    // call.
    m_stamp = stamp;
    return reload();
}

QString OperatorKeyStore::reload()
{
    try {
        // The file is read and parsed before the mutex is taken, so it is held only for the
        // pointer swap. If load throws, m_keys still points to the previous set.
        auto keys = std::make_shared<const OperatorKeys>(OperatorKeys::load(m_path));
        std::lock_guard lock(m_mutex);
        m_keys = std::move(keys);
        return {};
    } catch (const Error &e) {
        return e.message();
    }
}

} // namespace ntr::appserver
