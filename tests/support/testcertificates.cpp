/*
 * Builds a complete throwaway PKI in a temporary folder by running openssl and the NSS tools in
 * sequence. The constructor writes the authority's configuration, creates its root, issues
 * certificates, revokes some, and finally fills the NSS databases. Steps communicate through files
 * in that folder, above all index.txt, where openssl records what was issued and revoked, so their
 * order matters. The first failed command is kept in m_problem and turns later ones into no-ops.
 * The two services are started afterwards on ports already written into the certificates.
 */
#include "tests/support/testcertificates.h"

#include "tests/support/loopbackservices.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace ntr::test {

namespace {

using namespace Qt::StringLiterals;

// Formats a time as openssl ca takes it, with a four-digit year: 2 January 2030, 03:04:05 UTC
// becomes 20300102030405Z. The conversion to UTC is what makes the Z true.
QString asn1Time(const QDateTime &when)
{
    return when.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) + u'Z';
}

// A short write counts as failure. Empty bytes succeed and leave an empty file, which is how
// index.txt is created.
bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
           && file.setPermissions(permissions);
}

} // namespace

// Does nothing once a problem is recorded, so the constructor can chain calls without testing each
// result, and the message kept is that of the first failure. Running inside m_dir is what lets the
// arguments and ca.cnf use bare file names.
bool TestCertificates::run(const QString &program, const QStringList &arguments)
{
    if (!m_problem.isEmpty())
        return false;
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_problem = program + u' ' + arguments.join(u' ') + QStringLiteral(": ")
                    + QString::fromLocal8Bit(process.readAllStandardError())
                    + process.errorString();
        return false;
    }
    return true;
}

// Both ports are picked first because their URLs go into ca.cnf and from there into the issued
// certificates; they cannot change afterwards.
TestCertificates::TestCertificates()
    : m_ocspPort(freeLoopbackPort())
    , m_crlPort(freeLoopbackPort())
{
    const QString openssl = QStringLiteral("openssl");
    const QString pass = QStringLiteral("pass:") + QLatin1String(kPassword);
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // The state openssl ca expects: an empty database and the next serial in hexadecimal, so the
    // first certificate gets 1000, the second 1001. unique_subject=no is needed because several
    // certificates carry the same name. The profissional section applies by default; carimbo,
    // consultavel and lcr are chosen with -extensions and differ in key purpose or in where
    // revocation is looked up.
    if (!writeFile(passwordFile(), QByteArray(kPassword) + '\n', ownerOnly)
        || !writeFile(path(QStringLiteral("index.txt")), {}, ownerOnly)
        || !writeFile(path(QStringLiteral("serial")), "1000\n", ownerOnly)
        || !writeFile(path(QStringLiteral("ca.cnf")),
                      "[ca]\ndefault_ca=ac\n[ac]\ndir=.\ndatabase=index.txt\nserial=serial\n"
                      "new_certs_dir=.\ncertificate=ac.crt\nprivate_key=ac.key\n"
                      "default_md=sha256\npolicy=livre\nunique_subject=no\nemail_in_dn=no\n"
                      "x509_extensions=profissional\n[livre]\ncommonName=supplied\n"
                      "[profissional]\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature,nonRepudiation\n"
                      "extendedKeyUsage=emailProtection\n"
                      "[carimbo]\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature,nonRepudiation\n"
                      "extendedKeyUsage=critical,timeStamping\n"
                      "authorityInfoAccess=OCSP;URI:"
                          + ocspUrl().toLatin1()
                          + "\n"
                            "[consultavel]\nbasicConstraints=CA:FALSE\n"
                            "keyUsage=critical,digitalSignature,nonRepudiation\n"
                            "extendedKeyUsage=emailProtection\n"
                            "authorityInfoAccess=OCSP;URI:"
                          + ocspUrl().toLatin1()
                          + "\n"
                            "[lcr]\nbasicConstraints=CA:FALSE\n"
                            "keyUsage=critical,digitalSignature,nonRepudiation\n"
                            "extendedKeyUsage=emailProtection\n"
                            "crlDistributionPoints=URI:http://127.0.0.1:"
                          + QByteArray::number(m_crlPort) + "/ac.crl\n",
                      ownerOnly)) {
        m_problem = QStringLiteral("the fixture files could not be written");
        return;
    }
    // The self-signed root. -nodes leaves the key unencrypted so that later commands do not ask
    // for a passphrase; cRLSign is what allows this key to sign the CRL.
    run(openssl,
        {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, u"ac.key"_s,
         u"-out"_s, u"ac.crt"_s, u"-days"_s, u"3650"_s, u"-subj"_s, u"/CN=AC de Teste NTR60000"_s,
         u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s,
         u"keyUsage=critical,keyCertSign,cRLSign"_s});
    // One key and one request serve all of the professional's certificates from this authority,
    // which therefore differ only in validity, extensions, serial and revocation. -utf8 is needed
    // for the accented letter in the name.
    run(openssl, {u"req"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
                  u"profissional.key"_s, u"-out"_s, u"profissional.csr"_s, u"-utf8"_s, u"-subj"_s,
                  u"/CN="_s + QString::fromUtf8(kSigner)});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Validity is relative to the current time, so the fixtures never age: vencido ended 30 days
    // ago, futuro starts in 30 days, and valido started yesterday, leaving room for clock
    // differences.
    const struct
    {
        const char *name;
        QDateTime from;
        QDateTime until;
    } periods[] = {{"valido", now.addDays(-1), now.addDays(30)},
                   {"vencido", now.addDays(-60), now.addDays(-30)},
                   {"futuro", now.addDays(30), now.addDays(60)}};
    for (const auto &period : periods) {
        const QString name = QLatin1String(period.name);
        // Without -extensions these get the default section, which names neither an OCSP responder
        // nor a CRL. -batch suppresses the confirmation questions, which nobody would answer here.
        run(openssl, {u"ca"_s, u"-batch"_s, u"-config"_s, u"ca.cnf"_s, u"-in"_s,
                      u"profissional.csr"_s, u"-out"_s, name + u".crt"_s, u"-startdate"_s,
                      asn1Time(period.from), u"-enddate"_s, asn1Time(period.until)});
        run(openssl,
            {u"pkcs12"_s, u"-export"_s, u"-inkey"_s, u"profissional.key"_s, u"-in"_s,
             name + u".crt"_s, u"-certfile"_s, u"ac.crt"_s, u"-name"_s, QString::fromUtf8(kSigner),
             u"-passout"_s, pass, u"-out"_s, name + u".p12"_s});
    }
    // Certificates whose authority answers OCSP on a loopback port: one good, one revoked.
    for (const char *name : {"consultavel", "revogado"}) {
        const QString base = QLatin1String(name);
        // Both are issued alike; revogado becomes different only when it is revoked below.
        run(openssl,
            {u"ca"_s, u"-batch"_s, u"-config"_s, u"ca.cnf"_s, u"-extensions"_s, u"consultavel"_s,
             u"-in"_s, u"profissional.csr"_s, u"-out"_s, base + u".crt"_s, u"-days"_s, u"30"_s});
        run(openssl,
            {u"pkcs12"_s, u"-export"_s, u"-inkey"_s, u"profissional.key"_s, u"-in"_s,
             base + u".crt"_s, u"-certfile"_s, u"ac.crt"_s, u"-name"_s, QString::fromUtf8(kSigner),
             u"-passout"_s, pass, u"-out"_s, base + u".p12"_s});
    }
    // Certificates whose authority publishes only a CRL: one good, one revoked in it.
    for (const char *name : {"com-lcr", "revogado-lcr"}) {
        const QString base = QLatin1String(name);
        run(openssl,
            {u"ca"_s, u"-batch"_s, u"-config"_s, u"ca.cnf"_s, u"-extensions"_s, u"lcr"_s, u"-in"_s,
             u"profissional.csr"_s, u"-out"_s, base + u".crt"_s, u"-days"_s, u"30"_s});
        run(openssl,
            {u"pkcs12"_s, u"-export"_s, u"-inkey"_s, u"profissional.key"_s, u"-in"_s,
             base + u".crt"_s, u"-certfile"_s, u"ac.crt"_s, u"-name"_s, QString::fromUtf8(kSigner),
             u"-passout"_s, pass, u"-out"_s, base + u".p12"_s});
    }
    // Revocation only marks the entry in index.txt, and the CRL is a snapshot of that file, so
    // both revocations must come before -gencrl. With serials counted from 1000, the list holds
    // 1004 (revogado) and 1006 (revogado-lcr).
    run(openssl, {u"ca"_s, u"-config"_s, u"ca.cnf"_s, u"-revoke"_s, u"revogado.crt"_s});
    run(openssl, {u"ca"_s, u"-config"_s, u"ca.cnf"_s, u"-revoke"_s, u"revogado-lcr.crt"_s});
    run(openssl, {u"ca"_s, u"-gencrl"_s, u"-config"_s, u"ca.cnf"_s, u"-crldays"_s, u"30"_s,
                  u"-out"_s, u"ac-crl.pem"_s});
    // -gencrl writes PEM; the certificates point to ac.crl, which is published in DER.
    run(openssl,
        {u"crl"_s, u"-in"_s, u"ac-crl.pem"_s, u"-outform"_s, u"DER"_s, u"-out"_s, u"ac.crl"_s});
    run(openssl, {u"req"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, u"tsa.key"_s,
                  u"-out"_s, u"tsa.csr"_s, u"-subj"_s, u"/CN=Carimbo do Tempo de Teste"_s});
    // Both certificates share tsa.key, so a test can swap one for the other without changing the
    // key.
    for (const char *name : {"tsa", "tsa-revogada"})
        run(openssl, {u"ca"_s, u"-batch"_s, u"-config"_s, u"ca.cnf"_s, u"-extensions"_s,
                      u"carimbo"_s, u"-in"_s, u"tsa.csr"_s, u"-out"_s,
                      QLatin1String(name) + u".crt"_s, u"-days"_s, u"30"_s});
    // Done after the CRL was made, so this revocation is in index.txt but not in ac.crl; it shows
    // through OCSP, which the carimbo section names.
    run(openssl, {u"ca"_s, u"-config"_s, u"ca.cnf"_s, u"-revoke"_s, u"tsa-revogada.crt"_s});
    // A look-alike: an authority of the same name, with a key of its own, and a certificate
    // of the professional's name, with a key of its own too, from it.
    run(openssl,
        {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
         u"imitacao-ac.key"_s, u"-out"_s, u"imitacao-ac.crt"_s, u"-days"_s, u"3650"_s, u"-subj"_s,
         u"/CN=AC de Teste NTR60000"_s, u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s,
         u"-addext"_s, u"keyUsage=critical,keyCertSign,cRLSign"_s});
    run(openssl, {u"req"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
                  u"imitacao.key"_s, u"-out"_s, u"imitacao.csr"_s, u"-utf8"_s, u"-subj"_s,
                  u"/CN="_s + QString::fromUtf8(kSigner)});
    // Signed with x509 rather than ca, so the real authority's index.txt and serial stay untouched
    // and its OCSP responder has no entry for this certificate. The serial has to be given by
    // hand.
    run(openssl, {u"x509"_s, u"-req"_s, u"-in"_s, u"imitacao.csr"_s, u"-CA"_s, u"imitacao-ac.crt"_s,
                  u"-CAkey"_s, u"imitacao-ac.key"_s, u"-set_serial"_s, u"7777"_s, u"-days"_s,
                  u"30"_s, u"-out"_s, u"imitacao.crt"_s});
    run(openssl, {u"pkcs12"_s, u"-export"_s, u"-inkey"_s, u"imitacao.key"_s, u"-in"_s,
                  u"imitacao.crt"_s, u"-certfile"_s, u"imitacao-ac.crt"_s, u"-name"_s,
                  QString::fromUtf8(kSigner), u"-passout"_s, pass, u"-out"_s, u"imitacao.p12"_s});
    // -nokeys leaves the private key out. The authority's certificate is not bundled either, as
    // there is no -certfile.
    run(openssl, {u"pkcs12"_s, u"-export"_s, u"-nokeys"_s, u"-in"_s, u"valido.crt"_s, u"-passout"_s,
                  pass, u"-out"_s, u"sem-chave.p12"_s});

    // Both databases get an empty password, so tools that open them need not prompt. The second is
    // left as created.
    for (const QString &database : {nssDatabase(), emptyNssDatabase()}) {
        if (!m_problem.isEmpty() || !QDir().mkpath(database))
            return;
        run(QStringLiteral("certutil"),
            {u"-N"_s, u"-d"_s, u"sql:"_s + database, u"--empty-password"_s});
    }
    // The import brings in the key, the certificate and the authority's certificate bundled with
    // it. It must precede -M, which only changes the trust of a certificate already in the
    // database, found here by the authority's name.
    run(QStringLiteral("pk12util"),
        {u"-i"_s, valid(), u"-d"_s, u"sql:"_s + nssDatabase(), u"-w"_s, passwordFile()});
    run(QStringLiteral("certutil"), {u"-M"_s, u"-d"_s, u"sql:"_s + nssDatabase(), u"-n"_s,
                                     u"AC de Teste NTR60000"_s, u"-t"_s, u"CT,C,C"_s});
}

// The responder works on this object's temporary folder, which is deleted with it, so keep the
// TestCertificates alive for as long as the service runs.
LoopbackService TestCertificates::ocspResponder() const
{
    return LoopbackService::ocspResponder(m_dir.path(), m_ocspPort);
}

// Serving the folder's root makes ac.crl answer at the address written in the lcr section. The
// folder must outlive this service too.
LoopbackService TestCertificates::crlServer() const
{
    return LoopbackService::fileServer(m_dir.path(), m_crlPort);
}

} // namespace ntr::test
