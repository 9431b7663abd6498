#pragma once

#include <QString>

namespace ntr {

/** How signatures are made: the host's [assinatura] settings. */
struct SignatureSettings
{
    /**
     * The signature policy named in every signature, as "OID;SHA-256 in hexadecimal;URI of the
     * policy document". The hash is the policy's own, the signPolicyHash its document declares
     * (what a signature's policy identifier carries), not the hash of the whole file. The
     * default is ICP-Brasil's PAdES AD-RB v1.3.
     */
    QString policy = QStringLiteral(
        "2.16.76.1.7.1.11.1.3;23e4be4b9b362172e4ebb0e72b86a133ece5aad843d8651c6e38a0ba3f08fc60;"
        "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_3.der");
    /** The policy of a signature that carries a timestamp: ICP-Brasil's PAdES AD-RT v1.3. */
    QString timestampPolicy = QStringLiteral(
        "2.16.76.1.7.1.12.1.3;21d6e8d9f85e5626dc71307337a7cabd6ffef8d085038746775cf0ce6ba4d3b5;"
        "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RT_v1_3.der");
    /** URL (http or https) of the RFC 3161 time-stamping authority; empty: no timestamp. */
    QString timestampUrl;
    /** CA certificate (PEM) the authority's certificate must chain to; empty: the system's. */
    QString timestampCaFile;
    /** The chain and its revocation data (OCSP or CRL) added to the PDF after the signature. */
    bool validationData = false;
};

} // namespace ntr
