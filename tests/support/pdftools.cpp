/*
 * Runs external PDF checkers on test files and reads or alters signed PDFs at the byte level. The
 * checker wrappers share runTool, which turns any outcome into a ToolReport, with exit code -1 for
 * a program that failed to start, hung or crashed. The signature helpers use no PDF parser: they
 * search the raw bytes for the last "/Contents <", so they rely on that exact spelling with one
 * space.
 */
#include "tests/support/pdftools.h"

#include <QFile>
#include <QProcess>

namespace ntr::test {

ToolReport runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Merging is what brings standard error into the report, since readAll below reads only the
    // standard output channel.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolReport report;
    // Also false when the program could not be started; exitCode then keeps its default of -1.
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
    // Exit code 0 alone is not enough: qpdf's closing sentence must be there too.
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
    // Flipping the lowest bit guarantees a different byte and keeps the file length, so offsets
    // elsewhere stay valid: '0' (0x30) becomes '1' (0x31).
    bytes[offset] = char(bytes.at(offset) ^ 0x01);
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace ntr::test

namespace ntr::test {

QByteArray signatureCms(const QString &pdfPath)
{
    QFile file(pdfPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pdf = file.readAll();
    // The last match is taken because signatures added later are appended to the file. The marker
    // is 11 bytes long, hence at + 11 for the first hex digit.
    const qsizetype at = pdf.lastIndexOf("/Contents <");
    const qsizetype end = pdf.indexOf('>', at);
    if (at < 0 || end < 0)
        return {};
    const QByteArray hole = QByteArray::fromHex(pdf.mid(at + 11, end - at - 11));
    // The hole is padded with zeros after the DER: its outer length says where it ends.
    if (hole.size() < 2 || hole.at(0) != 0x30)
        return {};
    const auto first = quint8(hole.at(1));
    qsizetype length = first;
    qsizetype header = 2;
    // Long form: the low seven bits count the length bytes. For 30 82 01 0A, two bytes give 0x010A
    // = 266, the header is 4 and 270 bytes are returned.
    if (first > 0x80) {
        length = 0;
        for (int i = 0; i < (first & 0x7F); ++i)
            length = length << 8 | quint8(hole.at(2 + i));
        header += first & 0x7F;
    } else if (first == 0x80) {
        return hole; // indefinite length: not DER, given whole
    }
    return hole.left(header + length);
}

// Halves the marker's position: with "/Contents <" at byte 5000 it gives 2500, well inside the
// signed bytes before the signature.
qint64 firstSignedRangeMiddle(const QString &pdfPath)
{
    QFile file(pdfPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().lastIndexOf("/Contents <") / 2;
}

} // namespace ntr::test
