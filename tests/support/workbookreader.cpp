/*
 * Lets a test compare a saved workbook with the data it was made from. readWorkbook() has a Python
 * script read the file and print JSON; cellHolds() then takes one cell of that JSON and the value
 * kept for it, and compares them by the type the cell reports. A mismatch comes back as an
 * assertion result that shows both sides.
 */
#include "tests/support/workbookreader.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>

namespace ntr::test {

QJsonObject readWorkbook(const QString &path)
{
    // Debian's interpreter, which has Debian's openpyxl, whatever python3 comes first on PATH.
    QProcess reader;
    // NTR_SOURCE_DIR must be set in the environment: without it the script's path would begin at
    // /tests.
    reader.start(
        QStringLiteral("/usr/bin/python3"),
        {qEnvironmentVariable("NTR_SOURCE_DIR") + QStringLiteral("/tests/support/read_xlsx.py"),
         path});
    // A failed expectation does not end the function: the caller still gets an object, empty when
    // the output is no JSON.
    EXPECT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

::testing::AssertionResult cellHolds(const QJsonValue &cell, const QVariant &kept)
{
    const QLocale regional(QLocale::Portuguese, QLocale::Brazil);
    // A sheet has no empty texts: a null and an empty text are both an empty cell.
    if (!kept.isValid() || kept.isNull() || kept.toString().isEmpty())
        return cell.isNull() ? ::testing::AssertionSuccess()
                             : ::testing::AssertionFailure() << "a value for an empty one";
    const QString type = cell.toObject().value(u"t").toString();
    const QJsonValue value = cell.toObject().value(u"v");
    if (type == u"n") {
        bool ok = true;
        // A kept text is read in the Brazilian format, so "1.234,5" is 1234.5. The comparison
        // allows a tiny relative difference, which means that zero matches only zero.
        const double number = kept.typeId() == QMetaType::Double
                                  ? kept.toDouble()
                                  : regional.toDouble(kept.toString(), &ok);
        if (ok && qFuzzyCompare(number, value.toDouble()))
            return ::testing::AssertionSuccess();
    } else if (type == u"d") {
        const QDateTime read = QDateTime::fromString(value.toString(), Qt::ISODate);
        // A kept text has no time, so it counts as midnight: "31/12/2026" matches a cell read as
        // 2026-12-31T00:00:00.
        const QDateTime keptTime
            = kept.typeId() == QMetaType::QDateTime
                  ? kept.toDateTime()
                  : regional.toDate(kept.toString(), QStringLiteral("dd/MM/yyyy")).startOfDay();
        if (read == keptTime)
            return ::testing::AssertionSuccess();
    } else if (type == u"note") {
        // A number cut to fit its field: an empty cell whose note holds the record's text.
        if (value.toString() == QStringLiteral("Valor cortado no registro: ") + kept.toString())
            return ::testing::AssertionSuccess();
    } else if (type == u"s") {
        const QString text = kept.typeId() == QMetaType::QByteArray
                                 ? QString::fromUtf8(kept.toByteArray())
                                 : kept.toString();
        if (value.toString() == text)
            return ::testing::AssertionSuccess();
    }
    // Reached by a mismatch in any branch and by an unknown type. An empty cell where a value was
    // kept also ends here, shown as {}.
    return ::testing::AssertionFailure()
           << QJsonDocument(cell.toObject()).toJson(QJsonDocument::Compact).toStdString()
           << " against " << kept.toString().toStdString();
}

} // namespace ntr::test
