#pragma once

#include "platform/core/secretbytes.h"

#include <QString>

namespace ntr {

/** Where the professional's signing certificate and private key are. */
struct SigningCertificate
{
    enum class Source { Pkcs12File, NssDatabase };
    Source source = Source::Pkcs12File;
    QString path;         ///< the .p12/.pfx file, or the NSS database directory
    QString nickname;     ///< the certificate's nickname in the NSS database
    SecretBytes password; ///< of the PKCS#12 file, or of the NSS database (may be empty)
};

} // namespace ntr
