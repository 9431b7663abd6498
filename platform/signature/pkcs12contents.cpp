/*
 * Decodes a PKCS#12 file into plain DER: the certificates, holder first, and the private key as
 * PKCS#8. When the file has a MAC, the password is checked against it before the contents are
 * parsed, so that the different failures get different messages. A file without a key still
 * succeeds, with privateKey left empty, but one without certificates throws.
 */
#include "platform/signature/pkcs12contents.h"

#include "platform/core/errors.h"
#include "platform/signature/opensslobjects_p.h"

#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509v3.h>

namespace ntr {

namespace {

/** Exports of years past encrypt with RC2 or 3DES, which OpenSSL 3 keeps in its legacy room. */
void loadLegacyAlgorithms()
{
    // The static runs this once per process. The default provider is loaded by name too, because
    // loading any provider explicitly stops OpenSSL from loading the default one by itself.
    static const bool loaded = [] {
        OSSL_PROVIDER_load(nullptr, "default");
        return OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
    }();
    Q_UNUSED(loaded);
}

} // namespace

Pkcs12Contents readPkcs12(const QByteArray &der, const SecretBytes &password, const QString &path)
{
    loadLegacyAlgorithms();
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    const OpenSsl<PKCS12, PKCS12_free> file(d2i_PKCS12(nullptr, &cursor, der.size()));
    if (!file)
        throw Error(QStringLiteral("O arquivo '%1' não é um certificado PKCS#12 (.pfx ou .p12) "
                                   "válido.")
                        .arg(path));
    // Checked apart from the parse so that a wrong password gets its own message; a file without a
    // MAC goes straight to PKCS12_parse.
    if (PKCS12_mac_present(file.get())
        && PKCS12_verify_mac(file.get(), password.c_str(), int(password.size())) != 1)
        throw Error(QStringLiteral("A senha do certificado '%1' está incorreta.").arg(path));
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    STACK_OF(X509) *others = nullptr;
    if (PKCS12_parse(file.get(), password.c_str(), &key, &certificate, &others) != 1)
        throw Error(QStringLiteral("O certificado '%1' não pôde ser aberto: o arquivo usa uma "
                                   "cifra desconhecida ou está danificado.")
                        .arg(path));
    const OpenSsl<EVP_PKEY, EVP_PKEY_free> ownedKey(key);
    const OpenSsl<X509, X509_free> ownedCertificate(certificate);
    Pkcs12Contents contents;
    if (certificate)
        contents.certificates.append(derOf(certificate, i2d_X509));
    // Without a key the holder's certificate is among the others: the one that is no authority.
    for (int i = 0; i < sk_X509_num(others); ++i) {
        X509 *other = sk_X509_value(others, i);
        const QByteArray bytes = derOf(other, i2d_X509);
        // With no key, [root, holder] becomes [holder, root]; with one, its certificate is already
        // first and the others keep their order.
        if (!certificate && X509_check_ca(other) == 0)
            contents.certificates.prepend(bytes);
        else
            contents.certificates.append(bytes);
    }
    sk_X509_pop_free(others, X509_free);
    if (contents.certificates.isEmpty())
        throw Error(QStringLiteral("O arquivo '%1' não traz nenhum certificado.").arg(path));
    if (key) {
        const OpenSsl<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(EVP_PKEY2PKCS8(key));
        const int size = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr) : 0;
        if (size > 0) {
            // The first i2d call only measures; this one writes the key straight into the buffer
            // of that size.
            contents.privateKey = SecretBytes::filledBy(std::size_t(size), [&info](char *out) {
                auto *write = reinterpret_cast<unsigned char *>(out);
                return std::size_t(i2d_PKCS8_PRIV_KEY_INFO(info.get(), &write));
            });
        }
    }
    return contents;
}

} // namespace ntr
