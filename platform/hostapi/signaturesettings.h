#pragma once

#include <QString>

namespace ntr {

/** How signatures are made: the host's [assinatura] settings. */
struct SignatureSettings
{
    /**
     * The signature policy named in every signature, as "OID;SHA-256 of the policy document
     * in hexadecimal;URI of the document". The default is ICP-Brasil's PAdES AD-RB v1.3.
     */
    QString policy = QStringLiteral(
        "2.16.76.1.7.1.11.1.3;23da544aef71f7a75dc85fa6e17a83875741e4baef41ec178258a5c86ace54dd;"
        "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_3.der");
    /** The policy of a signature that carries a timestamp: ICP-Brasil's PAdES AD-RT v1.3. */
    QString timestampPolicy = QStringLiteral(
        "2.16.76.1.7.1.12.1.3;92a972e7c292bb884e98e650773d9e9876994effb43eb36199b06bf2864a677c;"
        "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RT_v1_3.der");
    /** URL (http or https) of the RFC 3161 time-stamping authority; empty: no timestamp. */
    QString timestampUrl;
    /** CA certificate (PEM) the authority's certificate must chain to; empty: the system's. */
    QString timestampCaFile;
    /** The chain and its revocation data (OCSP or CRL) added to the PDF after the signature. */
    bool validationData = false;
};

} // namespace ntr
