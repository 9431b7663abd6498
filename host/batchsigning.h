#pragma once

#include "host/batchrequest.h"

#include <QCommandLineOption>
#include <QString>

QT_BEGIN_NAMESPACE
class QCommandLineParser;
QT_END_NAMESPACE

namespace ntrhost {

/**
 * The batch options of the digital signature: sign what --salvar-como writes (--assinar with
 * --senha-arquivo, or --assinar-nss), or check the signatures of a PDF (--verificar, with
 * --nss for the trusted roots).
 */
class BatchSigningOptions
{
public:
    explicit BatchSigningOptions(QCommandLineParser &parser);

    bool verifying(const QCommandLineParser &parser) const;
    /** Options that need --batch. */
    QList<const QCommandLineOption *> options() const;

    /**
     * Fills request's signing or verification; returns the first fault in Portuguese (a
     * password file others can read or that cannot be read, a signature without a PDF to
     * write, both kinds of certificate), or an empty text.
     */
    QString read(const QCommandLineParser &parser, BatchRequest &request) const;

private:
    QCommandLineOption m_assinar;
    QCommandLineOption m_assinarNss;
    QCommandLineOption m_senhaArquivo;
    QCommandLineOption m_verificar;
    QCommandLineOption m_nss;
};

/**
 * ntr-host --batch --verificar: prints the verdict first, then each signature's signer, time,
 * whether it covers the whole document, whether its chain is trusted (by --nss, else by the
 * system's authorities) and where its revocation status came from, its PAdES level, policy and
 * timestamp; 0 only when every signature is valid, covers the whole document, its chain is
 * trusted and its timestamp, if any, checks; 1 otherwise.
 */
int runVerification(const BatchRequest &request);

} // namespace ntrhost
