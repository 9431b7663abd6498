/*
 * Checks the signatures and document timestamps of a PDF and returns one result for each, with
 * signatures first. Poppler verifies the signed bytes of ordinary signatures, while the CMS facts,
 * the policy, the certificate chain and any bytes added later are examined here from a second, raw
 * copy of the file. Document timestamps go through their own check, which compares the token with
 * the bytes it frames. They come last because a sound one can raise the level of signatures
 * already in the list.
 */
#include "platform/signature/pdfverification.h"

#include "platform/core/errors.h"
#include "platform/signature/cadesinspection.h"
#include "platform/signature/cadessignature.h"
#include "platform/signature/chainverification.h"
#include "platform/signature/validationrevision.h"

#include <poppler-form.h>
#include <poppler-qt6.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace ntr {

namespace {

// A digest mismatch means the content changed, while an invalid signature means the cryptographic
// check itself failed. Statuses without a message of their own reach the last return.
QString signatureText(Poppler::SignatureValidationInfo::SignatureStatus status)
{
    using S = Poppler::SignatureValidationInfo;
    switch (status) {
    case S::SignatureValid:
        return QStringLiteral("assinatura válida");
    case S::SignatureDigestMismatch:
        return QStringLiteral("o documento foi alterado depois de assinado");
    case S::SignatureInvalid:
        return QStringLiteral("assinatura inválida");
    case S::SignatureDecodingError:
        return QStringLiteral("a assinatura está danificada");
    case S::SignatureNotFound:
        return QStringLiteral("assinatura não encontrada");
    case S::SignatureGenericError:
    case S::SignatureNotVerified:
        break;
    }
    return QStringLiteral("a assinatura não pôde ser verificada");
}

/** The policy's name as ICP-Brasil numbers its PAdES policies, else its identifier. */
QString policyName(const QByteArray &oid)
{
    if (oid.isEmpty())
        return QStringLiteral("nenhuma");
    // The final dot is part of the prefix, so 2.16.76.1.7.1.11.1.3 matches and an arc such as
    // 2.16.76.1.7.1.110 does not.
    if (oid.startsWith("2.16.76.1.7.1.11."))
        return QStringLiteral("ICP-Brasil PAdES AD-RB (%1)").arg(QLatin1String(oid));
    if (oid.startsWith("2.16.76.1.7.1.12."))
        return QStringLiteral("ICP-Brasil PAdES AD-RT (%1)").arg(QLatin1String(oid));
    return QString::fromLatin1(oid);
}

/**
 * Whether the CMS names policy by the SHA-256 of its whole file, as sheets signed before the
 * policy's own hash was the default do: the same policy, in the old form.
 */
bool namedByFileHash(const CadesFacts &facts, const SignaturePolicy &policy)
{
    static const QHash<QByteArray, QByteArray> wholeFileHashes{
        {"2.16.76.1.7.1.11.1.3",
         QByteArray::fromHex("23da544aef71f7a75dc85fa6e17a83875741e4baef41ec178258a5c86ace54dd")},
        {"2.16.76.1.7.1.12.1.3",
         QByteArray::fromHex("92a972e7c292bb884e98e650773d9e9876994effb43eb36199b06bf2864a677c")},
    };
    // True only for the old form: a hash equal to the policy's own one gives false here, so
    // callers can tell the two forms apart.
    return facts.policyOid == policy.oid && facts.policyHash != policy.sha256
           && wholeFileHashes.value(facts.policyOid) == facts.policyHash;
}

/** Empty when the CMS follows policy; else the first fault, in Portuguese. */
QString policyFault(const CadesFacts &facts, const SignaturePolicy &policy)
{
    if (!facts.readable)
        return QStringLiteral("a assinatura não pôde ser lida");
    if (facts.policyOid.isEmpty())
        return QStringLiteral("a assinatura não indica política");
    // The caller picks policy by whether the signature has a timestamp of its own. A CMS that
    // names the timestamp policy but has no matching timestamp is compared with the basic one and
    // ends here, hence the hint in the message.
    if (facts.policyOid != policy.oid
        || (facts.policyHash != policy.sha256 && !namedByFileHash(facts, policy)))
        return QStringLiteral("indica outra política ou outra versão dela (a de referência de "
                              "tempo pede um carimbo do tempo válido)");
    if (!facts.der)
        return QStringLiteral("a assinatura não está em DER");
    if (!facts.signingCertificateV2)
        return QStringLiteral("falta o atributo signing-certificate-v2 do certificado");
    if (facts.signingTime)
        return QStringLiteral("traz o atributo signing-time, que a política não admite");
    // The same minimum that the signer applies to its own key, so a key of exactly 2048 bits
    // passes.
    if (!facts.sha256WithRsa || facts.keyBits < 2048)
        return QStringLiteral("usa algoritmo ou tamanho de chave que a política não admite");
    return {};
}

QString
pdfLevel(const Poppler::FormFieldSignature &field, const CadesFacts &facts, bool validationData)
{
    if (field.signatureType() != Poppler::FormFieldSignature::EtsiCAdESdetached)
        return QStringLiteral("nenhum nível PAdES (assinatura PKCS#7 antiga)");
    if (!facts.signingCertificateV2)
        return QStringLiteral("nenhum nível PAdES (falta o signing-certificate-v2)");
    if (!facts.timestampForThisSignature)
        return QStringLiteral("PAdES B-B");
    return validationData ? QStringLiteral("PAdES B-LT") : QStringLiteral("PAdES B-T");
}

/** Whether range frames token's hole in pdf: from 0, around the hex string that holds it. */
bool framesHole(const QByteArray &pdf, const QList<qint64> &range, const QByteArray &token)
{
    // The range holds two pairs of offset and length. With [0, 100, 300, 50] the hole is bytes 100
    // to 299 and the file must have at least 350 bytes. The hole needs at least two bytes, for its
    // angle brackets. These tests come before any slicing, which needs offsets inside the file.
    if (range.size() != 4 || range[0] != 0 || range[1] <= 0 || range[2] <= range[1] + 1
        || range[3] < 0 || range[2] + range[3] > pdf.size())
        return false;
    const QByteArrayView hole = QByteArrayView(pdf).sliced(range[1], range[2] - range[1]);
    // The whole hole is decoded and compared, so any zeros that pad it must be in token as well.
    // This ties the range to this very token and not to some other gap in the file.
    return hole.startsWith('<') && hole.endsWith('>')
           && QByteArray::fromHex(hole.sliced(1, hole.size() - 2).toByteArray()) == token;
}

SignatureCheck checkDocumentTimestamp(const QByteArray &pdf,
                                      const DocumentTimestampField &field,
                                      const TrustAnchors &anchors,
                                      const DocumentSecurityStore &store)
{
    // The result is built in three steps: whether the token matches the bytes, whether anything
    // but validation data came later, and whether the authority's chain is trusted. The chain is
    // checked even when the bytes do not match, so the report still says who issued the timestamp.
    const TimestampTokenFacts token = inspectTimestampToken(field.token);
    SignatureCheck check;
    check.documentTimestamp = true;
    check.signer = token.authority;
    check.signingTime = token.time;
    const QList<qint64> &range = field.byteRange;
    const bool framed = framesHole(pdf, range, field.token);
    if (!token.time.isValid()) {
        check.signatureStatus = QStringLiteral("o carimbo do documento está danificado");
    } else if (!framed) {
        check.signatureStatus = QStringLiteral("o carimbo do documento não diz o que cobre");
    } else {
        const QByteArrayView bytes(pdf);
        // The range may be indexed and sliced here because framesHole accepted it. The two pieces
        // around the hole are hashed as one message.
        check.valid = token.stamps({bytes.first(range[1]), bytes.sliced(range[2], range[3])});
        check.signatureStatus
            = check.valid ? QStringLiteral("carimbo válido")
                          : QStringLiteral("o documento foi alterado depois do carimbo, ou o "
                                           "carimbo foi alterado");
    }
    // Only a valid result guarantees a range with four usable values, so the end of the covered
    // bytes, range[2] + range[3], is computed only under this test.
    if (check.valid) {
        const RevisionsAfterSignature after = revisionsAfterSignature(pdf, range[2] + range[3]);
        check.wholeDocument = after.onlyValidationData;
        if (!check.wholeDocument)
            check.signatureStatus = QStringLiteral("o documento foi alterado depois do carimbo "
                                                   "(o carimbo não cobre as alterações: %1)")
                                        .arg(after.fault);
    }
    // These texts stand when the token has no readable time, as there is then no moment at which
    // to judge the chain.
    check.certificateStatus = QStringLiteral("não verificada");
    check.revocation = QStringLiteral("não verificada");
    if (token.time.isValid()) {
        // The chain is judged at the token's own time, so an authority certificate that has
        // expired since does not by itself spoil the timestamp.
        const ChainCheck authority = checkTimestampChain(
            token.authorityCertificate, token.certificates, anchors, token.time, store);
        check.trusted = authority.trusted;
        check.certificateStatus
            = authority.trusted ? QStringLiteral("cadeia confiável") : authority.status;
        check.revocation = authority.revocation;
    }
    // For a document timestamp the signature and the timestamp are the same thing, so the results
    // are repeated in the timestamp fields for readers of either set.
    check.timestampTime = token.time;
    check.timestampAuthority = token.authority;
    check.timestampTrusted = check.trusted;
    check.timestampAuthorityStatus = check.certificateStatus;
    check.timestampRevocation = check.revocation;
    return check;
}

} // namespace

QList<SignatureCheck> checkPdfSignatures(const QString &path,
                                         const QString &nssDirectory,
                                         const SignatureSettings &settings)
{
    if (!QFileInfo(path).isReadable())
        throw Error(QStringLiteral("Não foi possível ler o arquivo '%1'.").arg(path));
    // Both policies are prepared before the document is loaded, so a bad setting fails early. Each
    // signature is later compared with one of them.
    const SignaturePolicy basic = SignaturePolicy::of(settings, false);
    const SignaturePolicy timestamped = SignaturePolicy::of(settings, true);
    // Has to precede the validation, since poppler's NSS backend takes its certificate database
    // from this directory.
    if (!nssDirectory.isEmpty())
        Poppler::setNSSDir(nssDirectory);
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document || document->isLocked())
        throw Error(QStringLiteral("O arquivo '%1' não é um PDF que se possa ler.").arg(path));
    // Poppler does not give out the raw bytes, and the search for later revisions, the validation
    // data and the document timestamps need them with their exact offsets.
    QFile file(path);
    const QByteArray pdf = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const DocumentSecurityStore store = documentSecurityStore(pdf);
    const TrustAnchors anchors = nssDirectory.isEmpty() ? TrustAnchors() : nssTrustAnchors();
    const QList<DocumentTimestampField> documentTimestamps = documentTimestampFields(pdf);
    QSet<QString> documentTimestampNames;
    for (const DocumentTimestampField &timestamp : documentTimestamps)
        documentTimestampNames.insert(timestamp.name);

    QList<SignatureCheck> checks;
    QList<qint64> signedEnds; ///< of the long-term signatures, for the document timestamps
    for (const auto &field : document->signatures()) {
        // A document timestamp is no CAdES signature: poppler cannot check it, it is checked
        // below.
        if (field->signatureType() == Poppler::FormFieldSignature::UnknownSignatureType
            && documentTimestampNames.contains(field->fullyQualifiedName()))
            continue;
        // Poppler checks the signed bytes; the chain and its revocation are checked here, where
        // the file's own validation data can answer before any service is asked.
        const Poppler::SignatureValidationInfo info
            = field->validate(Poppler::FormFieldSignature::ValidateOptions(0));
        const CadesFacts facts = inspectCades(info.signature());
        SignatureCheck check;
        check.signer = info.signerName();
        check.signingTime = QDateTime::fromSecsSinceEpoch(info.signingTime());
        check.valid = info.signatureStatus() == Poppler::SignatureValidationInfo::SignatureValid;
        // The long-term level adds its validation data after the signature: that alone keeps
        // the document whole.
        const QList<qint64> bounds = info.signedRangeBounds();
        // Three cases: the signature reaches the end of the file, it states no range, or bytes
        // follow it. In the last, the final bound is where the signed part ends: with a bound of
        // 50000 in a file of 62000 bytes, the last 12000 are examined.
        const RevisionsAfterSignature after
            = info.signsTotalDocument() ? RevisionsAfterSignature{true, {}}
              : bounds.isEmpty()
                  ? RevisionsAfterSignature{false,
                                            QStringLiteral("a assinatura não diz o que cobre")}
                  : revisionsAfterSignature(pdf, bounds.constLast());
        check.wholeDocument = after.onlyValidationData;
        check.signatureStatus = signatureText(info.signatureStatus());
        // Replaces the text only for a signature that is valid in itself; a broken one keeps its
        // own reason.
        if (check.valid && !check.wholeDocument)
            check.signatureStatus = QStringLiteral("o documento foi alterado depois de assinado "
                                                   "(a assinatura não cobre as alterações: %1)")
                                        .arg(after.fault);
        // The time of a token that does not belong to this signature is dropped here, so it cannot
        // choose the moment for the chain check below. Such a token is reported as refused
        // instead.
        check.timestampTime = facts.timestampForThisSignature ? facts.timestampTime : QDateTime();
        check.timestampAuthority = facts.timestampAuthority;
        check.timestampRefused
            = !facts.timestampToken.isEmpty() && !facts.timestampForThisSignature;
        // The chain at the time the timestamp proves, else now; revocation from the file's
        // own validation data where it has them.
        const QDateTime when
            = check.timestampTime.isValid() ? check.timestampTime : QDateTime::currentDateTimeUtc();
        const ChainCheck chain = checkChain(facts, anchors, when, store);
        if (check.timestampTime.isValid()) {
            const ChainCheck authority
                = checkTimestampChain(facts.timestampCertificate, facts.timestampCertificates,
                                      anchors, check.timestampTime, store);
            check.timestampTrusted = authority.trusted;
            check.timestampAuthorityStatus
                = authority.trusted ? QStringLiteral("cadeia confiável") : authority.status;
            check.timestampRevocation = authority.revocation;
        }
        check.trusted = chain.trusted;
        check.certificateStatus
            = chain.trusted ? QStringLiteral("cadeia do certificado confiável") : chain.status;
        check.revocation = chain.revocation;
        check.level = pdfLevel(*field, facts, store.holdsValidationData());
        check.policy = policyName(facts.policyOid);
        const SignaturePolicy &expected = facts.timestampForThisSignature ? timestamped : basic;
        check.policyFault = policyFault(facts, expected);
        check.policyByFileHash = namedByFileHash(facts, expected);
        check.followsPolicy = check.policyFault.isEmpty();
        // One entry for each signature, added together with its result, so that index i means the
        // same signature in both lists. -1 marks those that cannot become archival, either for
        // lack of the B-LT level or of a stated range.
        signedEnds.append(check.level == QLatin1String("PAdES B-LT") && !bounds.isEmpty()
                              ? bounds.constLast()
                              : -1);
        checks.append(check);
    }
    for (const DocumentTimestampField &timestamp : documentTimestamps) {
        const SignatureCheck check = checkDocumentTimestamp(pdf, timestamp, anchors, store);
        // A long-term signature under a sound document timestamp is archival.
        const qint64 covered = timestamp.byteRange.size() == 4
                                   ? timestamp.byteRange[2] + timestamp.byteRange[3]
                                   : -1;
        // The timestamps are appended after the signatures, so the first signedEnds.size() results
        // are still the signatures. With ends {50000, -1} and a sound, trusted timestamp covering
        // 80000 bytes, the first becomes B-LTA and the second keeps its level.
        for (qsizetype i = 0; i < signedEnds.size(); ++i)
            if (check.valid && check.wholeDocument && check.trusted && signedEnds[i] >= 0
                && signedEnds[i] < covered)
                checks[i].level = QStringLiteral("PAdES B-LTA");
        checks.append(check);
    }
    return checks;
}

} // namespace ntr
