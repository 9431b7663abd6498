#pragma once

#include "platform/ntrcore_export.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

namespace ntr {

/**
 * Bytes of a secret (a certificate's password) kept out of swap and out of core dumps: its
 * pages are locked (mlock) and marked not to be dumped, and they are wiped before they are
 * given back. Copies share the same pages; the last one wipes them. Never converted to
 * QString or QByteArray by this class, so that no unlocked copy is made behind the caller.
 */
class NTRCORE_EXPORT SecretBytes
{
public:
    SecretBytes();
    /** Takes a copy of bytes; the caller wipes its own. */
    explicit SecretBytes(QByteArrayView bytes);

    /**
     * The first line of the file at path, read straight into locked memory (no stdio or Qt
     * buffer keeps a copy). Throws Error when the file cannot be read.
     */
    static SecretBytes firstLineOfFile(const QString &path);

    /** size bytes written by fill into locked memory; fill returns how many it wrote. */
    static SecretBytes filledBy(std::size_t size, const std::function<std::size_t(char *)> &fill);

    const char *data() const;
    std::size_t size() const;
    bool isEmpty() const { return size() == 0; }
    /** The bytes with a terminating zero, for C interfaces that want a string. */
    const char *c_str() const { return data(); }

    friend NTRCORE_EXPORT bool operator==(const SecretBytes &a, const SecretBytes &b);

private:
    struct Pages;
    explicit SecretBytes(std::size_t capacity);
    std::shared_ptr<Pages> m_pages;
};

} // namespace ntr
