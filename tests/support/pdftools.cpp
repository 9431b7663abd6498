#include "tests/support/pdftools.h"

#include <QFile>
#include <QProcess>

namespace ntr::test {

namespace {

ToolReport runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolReport report;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        report.output = program + QStringLiteral(" did not finish: ") + process.errorString();
        return report;
    }
    report.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    report.output = QString::fromUtf8(process.readAll());
    return report;
}

} // namespace

ToolReport pdfsig(const QString &path, const QString &nssDirectory)
{
    return runTool(QStringLiteral("pdfsig"),
                   {QStringLiteral("-nssdir"), QStringLiteral("sql:") + nssDirectory, path});
}

ToolReport qpdfCheck(const QString &path)
{
    return runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
}

::testing::AssertionResult qpdfAccepts(const QString &path)
{
    const ToolReport check = qpdfCheck(path);
    if (check.exitCode == 0 && check.output.contains(u"No syntax or stream encoding errors"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "qpdf --check " << path.toStdString() << ": exit " << check.exitCode << '\n'
           << check.output.toStdString();
}

ToolReport preflightA1b(const QString &path)
{
    return runTool(QStringLiteral("java"),
                   {QStringLiteral("-cp"), QStringLiteral(NTR_PREFLIGHT_CLASSPATH),
                    QStringLiteral("org.apache.pdfbox.preflight.Validator_A1b"), path});
}

bool copyWithByteChanged(const QString &from, const QString &to, qint64 offset)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    if (offset >= bytes.size())
        return false;
    bytes[offset] = char(bytes.at(offset) ^ 0x01);
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace ntr::test
