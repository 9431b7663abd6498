// Whether a signer's certificate was revoked, as ntr-host --verificar learns it: from the
// file's own validation data when it has them (the services may be gone by then), online only
// when it has none, for a certificate naming an OCSP responder or only a CRL.
#include "tests/signature/signedsheet.h"
#include "tests/support/loopbackservices.h"
#include "tests/support/pdftools.h"
#include "tests/support/testcertificates.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace ntr;
using namespace ntr::test;
using namespace Qt::StringLiterals;

/** The loopback services running while a sheet is signed or verified. */
struct Services
{
    // Rows give these two by position, so {true, false} means the OCSP responder alone and {}
    // means that neither runs.
    bool ocsp = false;
    bool crl = false;
};

// Each row signs a new sheet with one set of services running, then verifies it with another. What
// the report says therefore shows whether the answer came from the file or from the network.
TEST(Revocation, IsLearnedFromTheFilesValidationDataAndOnlineOnlyWhenItHasNone)
{
    TestCertificates certificates;
    ASSERT_EQ(certificates.problem(), QString());
    const LoopbackService tsa = LoopbackService::timestampAuthority(
        certificates.tsaCertificate(), certificates.tsaKey(), certificates.authority());
    ASSERT_FALSE(tsa.url().isEmpty()) << tsa.problem().toStdString();
    // It shares the key of the other authority and differs in its certificate, so a different
    // verdict can only come from that certificate's revocation.
    const LoopbackService revokedTsa = LoopbackService::timestampAuthority(
        certificates.revokedTsaCertificate(), certificates.tsaKey(), certificates.authority());
    ASSERT_FALSE(revokedTsa.url().isEmpty()) << revokedTsa.problem().toStdString();
    const QString signer = QString::fromUtf8(TestCertificates::kSigner);
    const QString authority = u"Carimbo do Tempo de Teste"_s;

    // Basic asks for no timestamp, Timestamped adds one, and LongTerm adds the validation data on
    // top of the timestamp.
    enum class Level { Basic, Timestamped, LongTerm };
    const struct
    {
        const char *what;
        QString certificate;
        Level level;
        // The CRL row with validation data needs the OCSP responder here too: the signer's
        // certificate names only a CRL, but the timestamp authority's revocation is answered by
        // OCSP.
        Services atSigning;
        // With {} nothing answers while the sheet is verified. A long-term file must still pass
        // then, while one without validation data must be refused, because revocation cannot be
        // ruled out.
        Services atVerifying;
        int exitCode;
        QString firstLine;
        QStringList lines;
        // Being last and having a default, it is written only in the row that needs it.
        bool byRevokedAuthority = false; ///< the timestamp's
    } cases[] = {
        {"long-term with OCSP, the responder gone",
         certificates.withOcsp(),
         Level::LongTerm,
         {true, false},
         {},
         0,
         u"Assinatura válida e confiável."_s,
         {u"Nível: PAdES B-LT"_s, u"Revogação: pelos dados de validação do próprio arquivo"_s,
          u"Revogação da autoridade do carimbo: pelos dados de validação do próprio arquivo"_s}},
        {"long-term with a CRL only, its server gone",
         certificates.withCrl(),
         Level::LongTerm,
         {true, true},
         {},
         0,
         u"Assinatura válida e confiável."_s,
         {u"Nível: PAdES B-LT"_s, u"Revogação: pelos dados de validação do próprio arquivo"_s}},
        {"timestamped without validation data, the responder up",
         certificates.withOcsp(),
         Level::Timestamped,
         {},
         {true, false},
         0,
         u"Assinatura válida e confiável."_s,
         {u"Revogação: consultada na rede agora para %1"_s.arg(signer),
          u"Autoridade do carimbo: cadeia confiável"_s,
          u"Revogação da autoridade do carimbo: consultada na rede agora para %1"_s.arg(
              authority)}},
        {"timestamped by an authority revoked since, the responder up",
         certificates.withOcsp(),
         Level::Timestamped,
         {},
         {true, false},
         1,
         u"Assinatura NÃO confiável: a autoridade do carimbo do tempo não é confiável (o "
         u"certificado de %1 foi revogado em"_s.arg(authority),
         {u"Revogação: consultada na rede agora para %1"_s.arg(signer)},
         true},
        {"timestamped without validation data, the responder gone",
         certificates.withOcsp(),
         Level::Timestamped,
         {},
         {},
         1,
         u"Assinatura NÃO confiável: não foi possível saber se o certificado de %1 foi revogado"_s
             .arg(signer),
         {}},
        {"a CRL only, its server up",
         certificates.withCrl(),
         Level::Basic,
         {},
         {false, true},
         0,
         u"Assinatura válida e confiável."_s,
         {u"Revogação: consultada na rede agora para %1"_s.arg(signer)}},
        {"revoked in the CRL",
         certificates.revokedWithCrl(),
         Level::Basic,
         {},
         {false, true},
         1,
         u"Assinatura NÃO confiável: o certificado de %1 foi revogado em"_s.arg(signer),
         {}},
        {"revoked by the OCSP responder",
         certificates.revokedWithOcsp(),
         Level::Basic,
         {},
         {true, false},
         1,
         u"Assinatura NÃO confiável: o certificado de %1 foi revogado em"_s.arg(signer),
         {}},
        {"naming neither",
         certificates.valid(),
         Level::Basic,
         {},
         {},
         0,
         u"Assinatura válida e confiável."_s,
         {u"Revogação: não verificada para %1 (o certificado não indica onde consultar)"_s.arg(
             signer)}},
    };
    // The services live in the pair that is returned, so the caller has to keep it for as long as
    // they should answer. A service not asked for stays an empty optional.
    const auto start = [&certificates](const Services &services) {
        std::pair<std::optional<LoopbackService>, std::optional<LoopbackService>> running;
        if (services.ocsp)
            running.first.emplace(certificates.ocspResponder());
        if (services.crl)
            running.second.emplace(certificates.crlServer());
        return running;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QString path;
        {
            // This block ends before the verification starts, and with it the lifetime of the
            // services used for signing. Without the braces, the rows where the responder is gone
            // would still find it answering.
            const auto running = start(c.atSigning);
            SignatureSettings settings;
            // The two timestamp authorities run through all the rows; only the choice between them
            // changes here. A Basic row leaves the address at its default.
            if (c.level != Level::Basic) {
                settings.timestampUrl = (c.byRevokedAuthority ? revokedTsa : tsa).url();
                settings.timestampCaFile = certificates.authority();
            }
            settings.validationData = c.level == Level::LongTerm;
            path = writeSignedSheet(dir,
                                    {SigningCertificate::Source::Pkcs12File,
                                     c.certificate,
                                     {},
                                     SecretBytes(TestCertificates::kPassword)},
                                    settings);
        }
        // Nothing reads this variable, but it must stay: it keeps the services up until the host
        // has finished.
        const auto running = start(c.atVerifying);
        const ToolReport run
            = runTool(QStringLiteral(NTR_HOST_PATH), {u"--batch"_s, u"--verificar"_s, path,
                                                      u"--nss"_s, certificates.nssDatabase()});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output.toStdString();
        // Only the start is compared, because some messages go on with the moment of revocation,
        // which is not fixed in the table.
        EXPECT_TRUE(run.output.startsWith(c.firstLine)) << run.output.toStdString();
        for (const QString &line : c.lines)
            EXPECT_TRUE(run.output.contains(line)) << line.toStdString() << "\n"
                                                   << run.output.toStdString();
    }
}

} // namespace
