#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace ntr::test {

/** What a command-line checker said of a file. */
struct ToolReport
{
    int exitCode = -1;
    QString output; ///< standard output and error together
};

/** program with arguments, its output read back. */
ToolReport runTool(const QString &program, const QStringList &arguments);

/** poppler's pdfsig on path, trusting the NSS database nssDirectory. */
ToolReport pdfsig(const QString &path, const QString &nssDirectory);

/** qpdf --check on path: syntax, cross-reference tables and every stream decoded. */
ToolReport qpdfCheck(const QString &path);
/** Whether qpdf --check finds neither error nor warning in path; what it said when it does. */
::testing::AssertionResult qpdfAccepts(const QString &path);

/** Apache PDFBox's PDF/A-1b validator on path. */
ToolReport preflightA1b(const QString &path);

/** The same file with the byte at offset changed. */
bool copyWithByteChanged(const QString &from, const QString &to, qint64 offset);

/** The DER of the last signature's CMS in the PDF at pdfPath (its /Contents, unpadded). */
QByteArray signatureCms(const QString &pdfPath);

/** An offset in the middle of the bytes before the last signature's /Contents. */
qint64 firstSignedRangeMiddle(const QString &pdfPath);

} // namespace ntr::test
