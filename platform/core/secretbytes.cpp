/*
 * Keeps secret bytes in a private memory mapping that copies share through a shared_ptr and that
 * is wiped when the last of them goes. The pages are reserved first, then the bytes are written
 * straight into them and counted in size. The mapping is larger than the request and starts
 * zeroed, which is where the terminating zero behind c_str() comes from.
 */
#include "platform/core/secretbytes.h"

#include "platform/core/errors.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ntr {

namespace {

constexpr std::size_t kMaximumSecret = 4096;

std::size_t pageRounded(std::size_t bytes)
{
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Rounds past the request, so at least one spare byte follows the secret: with 4096-byte
    // pages, 0 and 4095 give 4096, and 4096 gives 8192.
    return (bytes + page) / page * page;
}

} // namespace

struct SecretBytes::Pages
{
    explicit Pages(std::size_t wanted)
        : capacity(pageRounded(wanted))
    {
        void *mapped
            = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw Error(QStringLiteral("Não há memória para guardar a senha do certificado."));
        bytes = static_cast<char *>(mapped);
        // Without the right to lock memory the secret still stays out of core dumps.
        locked = ::mlock(bytes, capacity) == 0;
        ::madvise(bytes, capacity, MADV_DONTDUMP);
    }
    // The wipe comes before munlock, because unlocked pages could be swapped out with the secret
    // still in them.
    ~Pages()
    {
        ::explicit_bzero(bytes, capacity);
        if (locked)
            ::munlock(bytes, capacity);
        ::munmap(bytes, capacity);
    }
    Pages(const Pages &) = delete;
    Pages &operator=(const Pages &) = delete;

    std::size_t capacity;
    char *bytes = nullptr;
    std::size_t size = 0;
    bool locked = false;
};

SecretBytes::SecretBytes()
    : SecretBytes(std::size_t(0))
{}

SecretBytes::SecretBytes(std::size_t capacity)
    : m_pages(std::make_shared<Pages>(capacity))
{}

SecretBytes::SecretBytes(QByteArrayView bytes)
    : SecretBytes(std::size_t(bytes.size()))
{
    std::memcpy(m_pages->bytes, bytes.data(), std::size_t(bytes.size()));
    m_pages->size = std::size_t(bytes.size());
}

SecretBytes SecretBytes::firstLineOfFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error(QStringLiteral("Não foi possível ler o arquivo de senha '%1'.").arg(path));
    SecretBytes secret(kMaximumSecret);
    Pages &pages = *secret.m_pages;
    ssize_t got = 0;
    // A read may return less than asked, so it repeats until end of file, an error or 4096 bytes.
    while (pages.size < kMaximumSecret
           && (got = ::read(fd, pages.bytes + pages.size, kMaximumSecret - pages.size)) > 0)
        pages.size += std::size_t(got);
    ::close(fd);
    if (got < 0)
        throw Error(QStringLiteral("Não foi possível ler o arquivo de senha '%1'.").arg(path));
    const void *newline = std::memchr(pages.bytes, '\n', pages.size);
    std::size_t end
        = newline ? std::size_t(static_cast<const char *>(newline) - pages.bytes) : pages.size;
    // Accepts CRLF line ends too: in "abc\r\nxyz" the newline is at 4, end drops to 3, and the
    // wipe below clears the rest, leaving a zero after "abc".
    if (end > 0 && pages.bytes[end - 1] == '\r')
        --end;
    ::explicit_bzero(pages.bytes + end, pages.capacity - end);
    pages.size = end;
    return secret;
}

SecretBytes SecretBytes::filledBy(std::size_t size, const std::function<std::size_t(char *)> &fill)
{
    SecretBytes secret(size);
    // The count reported by fill is capped, so size never exceeds what was asked for.
    secret.m_pages->size = std::min(size, fill(secret.m_pages->bytes));
    return secret;
}

const char *SecretBytes::data() const
{
    return m_pages->bytes;
}

std::size_t SecretBytes::size() const
{
    return m_pages->size;
}

bool operator==(const SecretBytes &a, const SecretBytes &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace ntr
