/*
 * Fills an in-memory database with the demo data and checks that the data agrees with itself. The
 * schema and the rows are written once per suite over a named connection, and the tests only read
 * from it. Most checks count the rows that break a rule and expect zero, so some also check that
 * there were rows to look at. The last test stands apart and covers the conversion between
 * date-time text and QDateTime.
 */
#include "database/database.h"
#include "database/datagenerator.h"
#include "database/schema.h"
#include "tests/support/printers.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <cmath>

namespace {

/** The demo database in memory, written once for all cases. */
class DemoData : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The in-memory database lives as long as this named connection is open. Later calls find
        // it by the same name.
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_demodata"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
        // The tables must exist before the generator can write its rows.
        ntr::database::createSchema(db);
        ntr::database::DataGenerator(db).writeDemo();
    }
    static void TearDownTestSuite()
    {
        // The handle is a temporary that is gone at the end of the statement, because Qt wants no
        // handle in use when the connection is removed.
        QSqlDatabase::database(QStringLiteral("tst_demodata")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("tst_demodata"));
    }

    // A failed statement is recorded but the query is still returned; its next() is then false.
    static QSqlQuery run(const QString &statement)
    {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("tst_demodata")));
        EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        return query;
    }

    // Gives -1 when there is no row to read, so a failed statement cannot pass for a count of
    // zero.
    static int count(const QString &statement)
    {
        QSqlQuery query = run(statement);
        return query.next() ? query.value(0).toInt() : -1;
    }
};

/** A measurement as written down ("1,725 m", "68,4"): its number. */
double measured(const QString &text)
{
    // "1,725 m" loses its blank and unit, and the comma becomes a point: 1.725. A point in the
    // text is dropped as well, and a text without digits gives 0.
    QString number = text;
    number.remove(QRegularExpression(QStringLiteral("[^0-9,]"))).replace(u',', u'.');
    return number.toDouble();
}

/** The adult IMC classes (WHO), lower bound of each. */
QString imcClass(double imc)
{
    // Ordered from the highest bound down, because the first bound reached decides. 24.9 misses
    // 40, 35, 30 and 25 and stops at 18.5, Eutrofia, while exactly 25 is Sobrepeso. Below 16 no
    // entry matches.
    const std::pair<double, const char *> classes[] = {
        {40.0, "Obesidade grau III"}, {35.0, "Obesidade grau II"}, {30.0, "Obesidade grau I"},
        {25.0, "Sobrepeso"},          {18.5, "Eutrofia"},          {17.0, "Magreza leve"},
        {16.0, "Magreza moderada"},
    };
    for (const auto &[from, name] : classes)
        if (imc >= from)
            return QString::fromUtf8(name);
    return QStringLiteral("Magreza grave");
}

TEST_F(DemoData, EveryImcIsTheWeightOverTheSquaredHeightAndItsAssessmentItsClass)
{
    QSqlQuery query = run(QStringLiteral(
        "SELECT CDPACIENTE, DTCONSPACI, DSPESO, DSALTURA, IMC, NMNIASNUTR FROM CONSPACI "
        "WHERE IMC IS NOT NULL"));
    int checked = 0;
    while (query.next()) {
        SCOPED_TRACE((query.value(0).toString() + u' ' + query.value(1).toString()).toStdString());
        const double weight = measured(query.value(2).toString());
        const double height = measured(query.value(3).toString());
        const double imc = query.value(4).toDouble();
        // The narrow tolerance means the stored IMC is not rounded and follows from the texts as
        // written: 68,4 and 1,725 give 68.4 / 2.975625, about 22.987.
        EXPECT_NEAR(imc, weight / (height * height), 1e-9);
        EXPECT_EQ(query.value(5).toString(), imcClass(imc));
        ++checked;
    }
    // Guards against a loop that passes because it found few or no consultations.
    EXPECT_GT(checked, 100);
    // Where the IMC is missing, neither a weight nor an assessment may be present.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CONSPACI WHERE IMC IS NULL AND "
                                   "(DSPESO IS NOT NULL OR NMNIASNUTR IS NOT NULL)")),
              0);
}

TEST_F(DemoData, WeightClassDiagnosesOnlyWhereTheImcIsInTheClass)
{
    // The lower bound belongs to the range and the upper one does not: for D001 an IMC of 30 fits
    // and 35 does not.
    const struct
    {
        const char *diagnosis;
        double from;
        double below;
    } classes[] = {{"D001", 30.0, 35.0}, {"D013", 0.0, 18.5}};
    for (const auto &c : classes) {
        SCOPED_TRACE(c.diagnosis);
        // Joins the diagnosis to its consultation by branch, patient and date-time, then counts
        // those whose IMC lies outside the range.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DIAGPACI D JOIN CONSPACI C ON "
                                       "C.CDFILIAL = D.CDFILIAL AND C.CDPACIENTE = D.CDPACIENTE "
                                       "AND C.DTCONSPACI = D.DTCONSPACI WHERE D.CDDIAGNOST = '%1' "
                                       "AND NOT (C.IMC >= %2 AND C.IMC < %3)")
                            .arg(QLatin1String(c.diagnosis))
                            .arg(c.from)
                            .arg(c.below)),
                  0);
    }
}

TEST_F(DemoData, TheRichestPatientsShowEverySectionInEveryConsultation)
{
    for (const char *patient : {"000000000001", "000000000004", "000000000043"}) {
        SCOPED_TRACE(patient);
        // The condition uses the alias T, so each statement it is added to must give its main
        // table that alias.
        const QString where = QStringLiteral("T.CDFILIAL = '0001' AND T.CDPACIENTE = '%1'")
                                  .arg(QLatin1String(patient));
        // These two tables need at least one row per patient, whereas the tables below need one
        // for each consultation.
        EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM INQUERITO T WHERE ") + where), 0);
        EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM FREQCONS T WHERE ") + where), 0);
        // Counts the consultations that have no matching row in the table; one consultation with a
        // missing section is enough to fail.
        for (const char *table : {"EXAMREAL", "DIAGPACI", "HABIALIM", "LAUDPACI", "RESUAVAL"})
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CONSPACI T WHERE %1 AND NOT "
                                           "EXISTS (SELECT 1 FROM %2 S WHERE S.CDFILIAL = "
                                           "T.CDFILIAL AND S.CDPACIENTE = T.CDPACIENTE AND "
                                           "S.DTCONSPACI = T.DTCONSPACI)")
                                .arg(where, QLatin1String(table))),
                      0)
                << table;
    }
}

TEST_F(DemoData, OnePatientHasALongNameLongFoodsAndAConsultationWithoutProfessional)
{
    QSqlQuery name = run(QStringLiteral(
        "SELECT NMPACIENTE FROM PACIENTE WHERE CDFILIAL = '0001' AND CDPACIENTE = '000000000043'"));
    ASSERT_TRUE(name.next());
    EXPECT_EQ(name.value(0).toString().size(), 80);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CONSPACI WHERE CDPACIENTE = "
                                   "'000000000043' AND CDOPERADOR IS NULL")),
              1);
    // Every food of the diet plan is longer than the sheet's product field.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ITEMINQU I JOIN PRODUTO P ON "
                                   "P.CDPRODUTO = I.CDPRODUTO WHERE I.CDPACIENTE = "
                                   "'000000000043' AND LENGTH(P.NMPRODUTO) <= 50")),
              0);
    // Shows that there are foods at all, since the zero above would also hold for an empty plan.
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM ITEMINQU WHERE CDPACIENTE = '000000000043'")),
        8);
}

// Date-times read from the database and from calls stay the wall time they say, whatever the
// machine's time zone, and anything but the exact form is refused.
TEST(WallDateTime, KeepsTheWallTimeAndRefusesOtherForms)
{
    for (const QString &text :
         {QStringLiteral("2024-02-29T23:59:59.999"), QStringLiteral("1899-12-30T00:00:00.000"),
          QStringLiteral("2026-10-18T00:30:00.000")}) {
        const QDateTime value = ntr::database::wallDateTime(text);
        // UTC has no skipped or repeated hours, so any time of day can be held without being
        // shifted.
        EXPECT_EQ(value.timeSpec(), Qt::UTC) << text.toStdString();
        // Both directions are checked: the text comes back unchanged, and reading it as a database
        // value gives the same date-time.
        EXPECT_EQ(ntr::database::dateTimeToDb(value), text);
        EXPECT_EQ(ntr::database::dateTimeFromDb(text), value);
    }
    // Refused are an empty text, 29 February in a common year, hour 24, a blank in place of the T,
    // missing or four-digit milliseconds, a sign in the year and a digit that is not ASCII.
    for (const QString &text :
         {QString(), QStringLiteral("2023-02-29T00:00:00.000"),
          QStringLiteral("2024-01-01T24:00:00.000"), QStringLiteral("2024-01-01 00:00:00.000"),
          QStringLiteral("2024-01-01T00:00:00"), QStringLiteral("2024-01-01T00:00:00.0000"),
          QStringLiteral("+024-01-01T00:00:00.000"),
          QString::fromUtf8("\u0662024-01-01T00:00:00.000")})
        EXPECT_FALSE(ntr::database::wallDateTime(text).isValid()) << text.toStdString();
    // A database null becomes a null date-time, not an error.
    EXPECT_TRUE(ntr::database::dateTimeFromDb(QVariant()).isNull());
}

} // namespace
