// ntr-host --batch as a user runs it: the real application server over the demo database,
// the host's settings file, and the files the batch writes read back.
#include "platform/data/clientdataset.h"
#include "tests/support/appserverprocess.h"
#include "tests/support/loopbackservices.h"
#include "tests/support/pdftools.h"
#include "tests/support/testcertificates.h"
#include "tests/support/workbookreader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// The name the demo database holds for patient 000000000001 of branch 0001, whom showcaseCriteria
// asks for.
const QString showcasePatient = u"Maria da Conceição Araújo"_s;

/** What one run of a program left. */
struct ProgramRun
{
    // Stays at -1 when the program could not be started, was stopped after the time limit or
    // crashed. The tests expect codes from 0 to 3, so such a run cannot pass for an ordinary
    // answer.
    int exitCode = -1;
    QString out;
    QString err;
};

/**
 * Runs program in environment as on a machine without a desktop session, where Qt has a
 * warning of its own to give (no XDG_RUNTIME_DIR).
 */
ProgramRun runProgram(const QString &program,
                      const QStringList &arguments,
                      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                      const QByteArray &input = QByteArray())
{
    QProcess process;
    // The environment was passed by value, so removing the variable does not touch the caller's
    // copy.
    environment.remove(u"XDG_RUNTIME_DIR"_s);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // The input is written and the channel closed before waiting, so a program that reads standard
    // input sees its end. Without that, a run reading its criteria or jobs from there would wait
    // until the limit of two minutes.
    process.write(input);
    process.closeWriteChannel();
    ProgramRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = program + u" did not finish"_s;
        return run;
    }
    // After a crash QProcess::exitCode has no meaning, so a run that did not end normally is
    // reported as -1. Both outputs are decoded as UTF-8, which the comparisons with accented
    // messages rely on.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

/** ntr-appserver on a free port over the demo database, and the host's INI file for both. */
class DemoSystem
{
public:
    // A constructor cannot use ASSERT, so a server that did not start is only noted in m_problem,
    // and no settings file is written. The fixture's SetUp turns the note into a failure of each
    // test, with the reason as its text.
    DemoSystem()
        : m_server(
            QStringLiteral(NTR_APPSERVER_PATH), QStringLiteral(NTR_DBGEN_PATH), {u"--demo"_s})
    {
        if (!m_server.available()) {
            m_problem = m_server.problem();
            return;
        }
        writeSettings(u"ntr-host.ini"_s, QStringLiteral(NTR_REPORTS_DIR));
    }

    /** A settings file named name for the demo system, with its own layouts directory. */
    void writeSettings(const QString &name, const QString &reportsDirectory) const
    {
        QFile ini(path(name));
        ini.open(QIODevice::WriteOnly);
        ini.write(m_server.hostSettings(reportsDirectory));
    }

    const QString &problem() const { return m_problem; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Puts --batch and the settings file in front of the test's own arguments. The settings are
    // named relative to the system's directory, and input becomes the program's standard input;
    // when it is left out, the program finds an input that is already at its end.
    ProgramRun batch(const QStringList &arguments,
                     const QProcessEnvironment &environment
                     = QProcessEnvironment::systemEnvironment(),
                     const QString &settings = QStringLiteral("ntr-host.ini"),
                     const QByteArray &input = QByteArray()) const
    {
        return runProgram(QStringLiteral(NTR_HOST_PATH),
                          QStringList{u"--batch"_s, u"--config"_s, path(settings)} + arguments,
                          environment, input);
    }

private:
    QTemporaryDir m_dir;
    ntr::test::AppServerProcess m_server;
    QString m_problem;
};

// One demo system serves the whole suite, so the server and its database are set up once. The
// price is a shared directory: tests give their files names of their own, and nunca.pdf, which
// several tests use, must not be written by any of them, or the others would find it.
class EndToEnd : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_system = new DemoSystem; }
    static void TearDownTestSuite()
    {
        delete s_system;
        s_system = nullptr;
    }
    // An empty problem means the server is running. Otherwise the test stops here and the failure
    // shows the reason.
    void SetUp() override { ASSERT_EQ(s_system->problem(), QString()); }

    // Branch, patient and a period from 2024 to 2026 that holds three consultations of the demo
    // data. Tests that count progress lines or compare the order of dates depend on exactly this
    // period.
    static QStringList showcaseCriteria()
    {
        return {u"--filial"_s, u"0001"_s,       u"--paciente"_s, u"000000000001"_s,
                u"--de"_s,     u"01/01/2024"_s, u"--ate"_s,      u"31/12/2026"_s};
    }

    static DemoSystem *s_system;
};

DemoSystem *EndToEnd::s_system = nullptr;

/** The text of each page; every file read here is judged by qpdf too. */
QStringList pdfPages(const QString &path)
{
    EXPECT_TRUE(ntr::test::qpdfAccepts(path));
    QPdfDocument document;
    QStringList pages;
    // A file that does not load gives an empty list, not a partial one. The callers then fail on
    // their own checks, as no expected text is found in it.
    if (document.load(path) != QPdfDocument::Error::None)
        return pages;
    for (int page = 0; page < document.pageCount(); ++page)
        pages << document.getAllText(page).text();
    return pages;
}

TEST_F(EndToEnd, SaveAsPdfWritesThePatientsRecordSheet)
{
    const QString pdf = s_system->path(u"ficha.pdf"_s);
    const ProgramRun run = s_system->batch(
        showcaseCriteria() + QStringList{u"--layout"_s, u"NTR600"_s, u"--salvar-como"_s, pdf});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The runs go without XDG_RUNTIME_DIR, where Qt would print a warning, so an empty standard
    // error also shows that the host keeps such messages away from the user.
    EXPECT_EQ(run.err, QString()) << "nothing but the user's messages on standard error";
    const QStringList pages = pdfPages(pdf);
    ASSERT_GT(pages.size(), 0);
    const QString text = pages.join(u'\n');
    EXPECT_TRUE(text.contains(showcasePatient)) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains(u"Ficha de Paciente"_s));
    // The three consultations of the period, the newest assembled last and printed first.
    EXPECT_TRUE(text.contains(u"22/01/2026"_s));
    EXPECT_TRUE(text.contains(u"10/02/2024"_s));
    EXPECT_LT(text.indexOf(u"22/01/2026"_s), text.indexOf(u"10/02/2024"_s));
}

TEST_F(EndToEnd, ProgressPrintsOneLinePerConsultationOnlyWhenAsked)
{
    // The same report with and without the option. Both runs save under one name, so the second
    // one also has to replace an existing file. The complete list of lines is compared, so an
    // extra message on standard output fails the test too.
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "--progresso" : "without --progresso");
        const QString pdf = s_system->path(u"progresso.pdf"_s);
        QStringList arguments = showcaseCriteria() + QStringList{u"--salvar-como"_s, pdf};
        if (asked)
            arguments << u"--progresso"_s;
        const ProgramRun run = s_system->batch(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        // The showcase period holds three consultations; the file's path comes last.
        const QStringList expected = asked ? QStringList{u"Consulta 1 de 3"_s, u"Consulta 2 de 3"_s,
                                                         u"Consulta 3 de 3"_s, pdf}
                                           : QStringList{pdf};
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(EndToEnd, SummaryShowsTheWeightAndImcCurvesAboveItsTable)
{
    const QString pdf = s_system->path(u"resumo.pdf"_s);
    const ProgramRun run = s_system->batch(
        showcaseCriteria() + QStringList{u"--layout"_s, u"NTR600A"_s, u"--salvar-como"_s, pdf});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The charts must not cost the file its archive form, so the PDF/A-1b check runs on this
    // layout as well.
    const ntr::test::ToolReport archive = ntr::test::preflightA1b(pdf);
    EXPECT_EQ(archive.exitCode, 0) << archive.output.toStdString();
    // Only the first page is read, so the curves and the table heading have to share it. The order
    // of the extracted text stands for the order on the page: the curve's title has to come before
    // the table's.
    const QString text = pdfPages(pdf).value(0);
    for (const QString &expected : {u"Evolução no período"_s, u"Peso (kg)"_s, u"IMC (kg/m²)"_s,
                                    u"Eutrofia"_s, u"Consultas no período"_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
    EXPECT_LT(text.indexOf(u"IMC (kg/m²)"_s), text.indexOf(u"Consultas no período"_s));
}

TEST_F(EndToEnd, SpreadsheetHoldsTheRecordsAsTheJsonExportDoes)
{
    const QString xlsx = s_system->path(u"registros.xlsx"_s);
    const QString json = s_system->path(u"registros-planilha.json"_s);
    // The extension of the file name decides the format. Both exports use the same criteria, so
    // the data set read back from the JSON can serve as the reference for the workbook.
    for (const QString &file : {xlsx, json}) {
        const ProgramRun run
            = s_system->batch(showcaseCriteria() + QStringList{u"--salvar-como"_s, file});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    ntr::ClientDataSet records;
    records.loadFromFile(json);
    const QJsonArray rows = ntr::test::readWorkbook(xlsx).value(u"rows").toArray();
    // The sheet has one row more than the records because row 0 carries the field names. The next
    // check makes sure there are records at all, as the loops below would pass on none.
    ASSERT_EQ(rows.size(), records.recordCount() + 1);
    ASSERT_GT(records.recordCount(), 0);
    int column = 0;
    for (const ntr::FieldDef &field : records.fieldDefs())
        EXPECT_EQ(rows.at(0).toArray().at(column++).toObject().value(u"v").toString(), field.name);
    int row = 1;
    // Walks through the records and the rows together, starting at row 1 below the headings. Each
    // cell is compared with the field at the same position, so the order of the columns is checked
    // as well. The patient code has to keep its leading zeros, which it would lose as a number.
    for (records.first(); !records.eof(); records.next(), ++row) {
        const QJsonArray cells = rows.at(row).toArray();
        for (int c = 0; c < records.fieldDefs().size(); ++c)
            EXPECT_TRUE(ntr::test::cellHolds(cells.at(c), records.value(c)))
                << records.fieldDefs().at(c).name.toStdString() << " of row " << row;
        EXPECT_EQ(cells.at(records.fieldIndex(u"CDPACIENTE")).toObject().value(u"v").toString(),
                  u"000000000001"_s);
    }

    // What a SUM adds up: measures, IMC and quantities are numbers in every row, codes text.
    const auto kindsOf = [&](const QString &field) {
        QSet<QString> kinds;
        for (int r = 1; r < rows.size(); ++r) {
            const QJsonValue cell = rows.at(r).toArray().at(records.fieldIndex(field));
            if (!cell.isNull())
                kinds.insert(cell.toObject().value(u"t").toString());
        }
        return kinds;
    };
    QStringList numberFields{u"DSPESO"_s,  u"DSALTURA"_s, u"DSCINTURA"_s, u"DSPUNHO"_s,
                             u"PESOID1"_s, u"PESOID2"_s,  u"IMC"_s};
    // Adds nineteen of the twenty quantity columns to the seven measures, so 26 columns have to be
    // numeric in every filled row.
    for (int item = 1; item <= 20; ++item) {
        // The demo's 123456789,0 cut to the field's ten characters ("123.456.78") is no number:
        // its cells are empty, with the cut text as their note.
        if (item != 7)
            numberFields.append(u"QUANTIDADE%1"_s.arg(item));
    }
    for (const QString &field : numberFields)
        EXPECT_EQ(kindsOf(field), QSet<QString>{u"n"_s}) << field.toStdString();
    EXPECT_EQ(kindsOf(u"QUANTIDADE7"_s), QSet<QString>{u"note"_s});
    int codeColumns = 0;
    for (const ntr::FieldDef &field : records.fieldDefs()) {
        if (!field.name.startsWith(u"CD"))
            continue;
        // Counting the columns guards the loop itself: if the code fields were renamed or dropped,
        // the loop would check fewer of them and still pass. The sum is 1 + 7 + 4 * 2 = 16.
        ++codeColumns;
        EXPECT_EQ(kindsOf(field.name), QSet<QString>{u"s"_s}) << field.name.toStdString();
    }
    EXPECT_EQ(codeColumns, 16) << "the patient, seven report types and four methods' two codes";
}

TEST_F(EndToEnd, APeriodTypedAfterThePatientReplacesTheConsultationDate)
{
    const QString json = s_system->path(u"registros.json"_s);
    // The order of the options is the point here: the period comes after the patient, and choosing
    // the patient fills in dates by itself. June 2025 holds one consultation, on the 18th, so a
    // single record proves that the typed dates won. JSON is used so that fields can be read by
    // name.
    const ProgramRun run = s_system->batch(
        {u"--filial"_s, u"0001"_s, u"--paciente"_s, u"000000000001"_s, u"--de"_s, u"01/06/2025"_s,
         u"--ate"_s, u"30/06/2025"_s, u"--exame"_s, u"001"_s, u"--salvar-como"_s, json});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ntr::ClientDataSet records;
    records.loadFromFile(json);
    ASSERT_EQ(records.recordCount(), 1);
    records.first();
    EXPECT_EQ(records.fieldByName(u"NMPACIENTE").asString(), showcasePatient);
    // Not the consultation date the patient's exit put into both fields (22/01/2026).
    EXPECT_EQ(records.fieldByName(u"DTCONSPACI").asDateTime(),
              QDateTime(QDate(2025, 6, 18), QTime(14, 0)));
}

// The preview needs a window, which a batch does not have, so this option writes its pages to a
// file. It takes the same criteria as saving, and the result is checked the same way.
TEST_F(EndToEnd, VisualizarWritesWhatThePreviewShows)
{
    const QString pdf = s_system->path(u"visualizacao.pdf"_s);
    const ProgramRun run
        = s_system->batch(showcaseCriteria() + QStringList{u"--visualizar"_s, pdf});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(pdfPages(pdf).join(u'\n').contains(showcasePatient));
}

// One command that must be refused, with the beginning of the message it must print.
struct FailureCase
{
    const char *name;
    QStringList arguments;
    QString message;
};

// Exit status 1 stands for a request that was understood but could not be met; an incomplete
// command line ends with 2 elsewhere in these tests. Exactly one line break means that no
// technical detail follows the sentence meant for the user.
TEST_F(EndToEnd, AFailureEndsWithTheUsersMessageAndExitOne)
{
    const QString out = s_system->path(u"nunca.pdf"_s);
    // The messages are compared only at their beginning, as the one about the unknown layout goes
    // on after the part given here. The printer case names no output file, so for it the file
    // check merely confirms that nothing was written on the side.
    const FailureCase cases[] = {
        {"unknown patient",
         {u"--filial"_s, u"0001"_s, u"--paciente"_s, u"000000009999"_s, u"--salvar-como"_s, out},
         u"Paciente não cadastrado."_s},
        {"exam code not in the list",
         showcaseCriteria() + QStringList{u"--exame"_s, u"999"_s, u"--salvar-como"_s, out},
         u"Exame: o código 999 não está na lista."_s},
        {"unknown layout",
         showcaseCriteria() + QStringList{u"--layout"_s, u"NTR600Z"_s, u"--salvar-como"_s, out},
         u"O relatório NTR600Z não está na lista de relatórios"_s},
        {"unknown printer",
         showcaseCriteria() + QStringList{u"--imprimir"_s, u"impressora-que-nao-existe"_s},
         u"A impressora \"impressora-que-nao-existe\" não foi encontrada."_s},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = s_system->batch(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith(c.message)) << run.err.toStdString();
        EXPECT_EQ(run.err.count(u'\n'), 1) << "only the user's message: " << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST_F(EndToEnd, ADamagedLayoutChosenByCodeIsReportedWithItsOwnFault)
{
    const QString directory = s_system->path(u"danificados"_s);
    ASSERT_TRUE(QDir().mkpath(directory));
    // Four ways to be damaged: cut off in the middle of a string, no JSON at all, brackets nested
    // 5000 deep, which is beyond what Qt's JSON parser accepts, and valid JSON that is an array
    // where an object is needed. The first three must give a position, the last has none to give.
    const struct
    {
        const char *code;
        QByteArray content;
        QString fault;
    } cases[] = {
        {"NTR600T", R"({"format":"ntr-report-layout","code":"NTR600T","title":"Fic)",
         u"está danificado na linha 1, coluna"_s},
        {"NTR600N", "não é JSON", u"está danificado na linha 1, coluna"_s},
        {"NTR600P", QByteArray(5000, '[') + QByteArray(5000, ']'),
         u"está danificado na linha 1, coluna"_s},
        {"NTR600A", "[1,2]", u"não contém um objeto JSON"_s},
    };
    // All four files are in place before the first run, so every run finds the other damaged
    // layouts next to the one it asks for. Each file is closed, and so written out, at the end of
    // its round.
    for (const auto &c : cases) {
        QFile file(directory + u'/' + QLatin1String(c.code) + u".json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
    }
    s_system->writeSettings(u"danificados.ini"_s, directory);
    const QString out = s_system->path(u"nunca.pdf"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const ProgramRun run = s_system->batch(
            showcaseCriteria()
                + QStringList{u"--layout"_s, QLatin1String(c.code), u"--salvar-como"_s, out},
            QProcessEnvironment::systemEnvironment(), u"danificados.ini"_s);
        EXPECT_EQ(run.exitCode, 1);
        const QString file = directory + u'/' + QLatin1String(c.code) + u".json"_s;
        // The message has to name the full path of the file as well as the fault, so the user can
        // find it even though only a code was typed.
        EXPECT_TRUE(run.err.contains(u"O arquivo de relatório '%1' "_s.arg(file) + c.fault))
            << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST_F(EndToEnd, EveryPageHeaderCarriesTheConsultationDate)
{
    const QString pdf = s_system->path(u"cabecalhos.pdf"_s);
    const ProgramRun run = s_system->batch(
        showcaseCriteria() + QStringList{u"--layout"_s, u"NTR600"_s, u"--salvar-como"_s, pdf});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList pages = pdfPages(pdf);
    ASSERT_GT(pages.size(), 3);
    // The header's "Consulta" with its date; the body writes "Data da consulta".
    static const QRegularExpression headerDate(u"Consulta\\s*\\d\\d/\\d\\d/\\d{4}"_s);
    for (qsizetype page = 0; page < pages.size(); ++page) {
        EXPECT_TRUE(pages.at(page).contains(headerDate)) << "page " << page + 1;
        EXPECT_TRUE(pages.at(page).contains(showcasePatient)) << "page " << page + 1;
    }
}

TEST_F(EndToEnd, APeriodWithoutConsultationsWritesItsPageAndEndsWithStatusThree)
{
    const QString sentence
        = u"Nenhuma consulta de %1 entre 01/01/2000 e 31/12/2000."_s.arg(showcasePatient);
    // Save As and what Preview shows, on both layouts.
    for (const auto &[command, layout] :
         {std::pair{u"--salvar-como"_s, u"NTR600"_s}, std::pair{u"--visualizar"_s, u"NTR600A"_s}}) {
        SCOPED_TRACE(command.toStdString());
        // The layout's code becomes part of the file name, so the second run cannot be judged by
        // the first one's file.
        const QString pdf = s_system->path(u"sem-consultas-%1.pdf"_s.arg(layout));
        const ProgramRun run = s_system->batch(
            {u"--filial"_s, u"0001"_s, u"--paciente"_s, u"000000000001"_s, u"--de"_s,
             u"01/01/2000"_s, u"--ate"_s, u"31/12/2000"_s, u"--layout"_s, layout, command, pdf});
        EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(sentence)) << run.err.toStdString();
        const QString text = pdfPages(pdf).join(u'\n');
        EXPECT_TRUE(text.contains(sentence)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"000000000001"_s)) << text.toStdString();
    }
}

TEST_F(EndToEnd, SaveAsIntoAMissingFolderWritesNothingAndNamesIt)
{
    // HOME points to an empty folder of the test's own, so a sheet saved there in place of the
    // missing folder would be found by the search at the end.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    // Two levels are missing, and the check below looks at the upper one, so creating even part of
    // the path counts as a failure.
    const QString folder = s_system->path(u"nao/existe"_s);
    const ProgramRun run = s_system->batch(
        showcaseCriteria() + QStringList{u"--salvar-como"_s, folder + u"/ficha.pdf"_s},
        environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(u"A pasta '%1' não existe."_s.arg(folder)))
        << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(s_system->path(u"nao"_s)));
    QDirIterator written(home.path(), {u"*.pdf"_s}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(written.hasNext()) << written.next().toStdString();
}

/** The records of a saved data set file, as text, to compare two runs. */
QByteArray recordsOf(const QString &json)
{
    QFile file(json);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same criteria as showcaseCriteria with exam 001, one to a line, under the names of the
// options without their dashes. Both the file and standard input are fed from here.
const QByteArray showcaseCriteriaLines = "filial=0001\npaciente=000000000001\nde=01/01/2024\n"
                                         "ate=31/12/2026\nexame=001\n";

// The criteria name a patient: given in an owner-only file or on standard input they are not
// on a command line that every user of the machine can read, and give the same sheet.
TEST_F(EndToEnd, CriteriaFromAPrivateFileOrStandardInputGiveTheCommandLinesSheet)
{
    const QString byOptions = s_system->path(u"opcoes.json"_s);
    // The reference run, with every criterion given as an option. The other two runs are compared
    // with its file.
    ASSERT_EQ(s_system
                  ->batch(showcaseCriteria()
                          + QStringList{u"--exame"_s, u"001"_s, u"--salvar-como"_s, byOptions})
                  .exitCode,
              0);
    const QString criteria = s_system->path(u"criterios"_s);
    QFile file(criteria);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(showcaseCriteriaLines);
    file.close();
    // Without this the file would keep the permissions the system gives new files, often readable
    // by others, and the host would refuse it, as the last part of the test shows.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QString byFile = s_system->path(u"arquivo.json"_s);
    const ProgramRun fromFile
        = s_system->batch({u"--criterios"_s, criteria, u"--salvar-como"_s, byFile});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
    const QString byInput = s_system->path(u"entrada.json"_s);
    // A dash in place of the file name means standard input. There are no permissions to check in
    // that case.
    const ProgramRun fromInput = s_system->batch(
        {u"--criterios"_s, u"-"_s, u"--salvar-como"_s, byInput},
        QProcessEnvironment::systemEnvironment(), u"ntr-host.ini"_s, showcaseCriteriaLines);
    ASSERT_EQ(fromInput.exitCode, 0) << fromInput.err.toStdString();
    // recordsOf also returns an empty array for a file that is not there, so without this check
    // three missing files would count as equal.
    EXPECT_FALSE(recordsOf(byOptions).isEmpty());
    EXPECT_EQ(recordsOf(byFile), recordsOf(byOptions));
    EXPECT_EQ(recordsOf(byInput), recordsOf(byOptions));

    // The same file with one more permission bit. The content is still good, so the refusal can
    // only come from the mode. It ends with status 2, like a mistake on the command line, and
    // before any report is made.
    file.setPermissions(file.permissions() | QFileDevice::ReadOther);
    const ProgramRun shared = s_system->batch(
        {u"--criterios"_s, criteria, u"--salvar-como"_s, s_system->path(u"nunca.json"_s)});
    EXPECT_EQ(shared.exitCode, 2);
    EXPECT_TRUE(shared.err.contains(u"pode ser lido por outros usuários"_s))
        << shared.err.toStdString();
    EXPECT_FALSE(QFile::exists(s_system->path(u"nunca.json"_s)));
}

// Nothing of the user's configuration is read back or written: a home folder that cannot be
// written, and is empty, stays empty.
TEST_F(EndToEnd, ABatchWithAnEmptyReadOnlyHomeWritesNothingThere)
{
    QTemporaryDir home;
    // Reading and entering remain possible, writing does not. For root the permission bits are no
    // obstacle, so the listing at the end is what settles the question there.
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    // With these two gone, Qt works out the configuration and cache folders from HOME, so a file
    // meant for them would land in the folder watched here.
    environment.remove(u"XDG_CONFIG_HOME"_s);
    environment.remove(u"XDG_CACHE_HOME"_s);
    const QString pdf = s_system->path(u"sem-casa.pdf"_s);
    const ProgramRun run
        = s_system->batch(showcaseCriteria() + QStringList{u"--salvar-como"_s, pdf}, environment);
    // Permission to write is given back before the checks, so the temporary directory can be
    // emptied and removed whatever the run left in it and however the checks turn out.
    QFile::setPermissions(home.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());
    EXPECT_TRUE(QFileInfo(pdf).isFile());
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// No patient code is that long: refused as unknown before any call, whatever its length.
TEST_F(EndToEnd, AnOverlongPatientCodeIsRefusedAsAnUnknownPatient)
{
    const QString out = s_system->path(u"nunca.pdf"_s);
    // The demo's patient codes have twelve digits, so 13 is the first length that is too long, and
    // 100000 is far beyond it. Both must give exactly the same single sentence, without a part of
    // the code in it.
    for (const qsizetype length : {13, 100000}) {
        SCOPED_TRACE(length);
        const QByteArray criteria = "filial=0001\npaciente=" + QByteArray(length, '7') + '\n';
        const ProgramRun run = s_system->batch({u"--criterios"_s, u"-"_s, u"--salvar-como"_s, out},
                                               QProcessEnvironment::systemEnvironment(),
                                               u"ntr-host.ini"_s, criteria);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, u"Paciente não cadastrado.\n"_s);
        EXPECT_FALSE(QFile::exists(out));
    }
}

// A disk that fills up while the sheet is written: the user is told what happened, not a
// path; nothing is left behind. Needs a small file system of its own, which only root mounts.
TEST_F(EndToEnd, AFullDiskIsSaidInWordsAndLeavesNoFile)
{
    QTemporaryDir mountPoint;
    // Mounts 256 KB of memory as a file system, so that filling it harms nothing else. Without the
    // right to mount, or without the command, the result is not 0 and the test is skipped rather
    // than failed.
    const int mounted = QProcess::execute(
        u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=256k"_s, u"tmpfs"_s, mountPoint.path()});
    if (mounted != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here";
    {
        QFile filler(mountPoint.filePath(u"cheio"_s));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Writes blocks of 4096 bytes until one no longer fits. The flush belongs to the condition
        // because QFile buffers: write alone would succeed while the disk is already full. The
        // surrounding block closes the filler before the reports run.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QStringList files{mountPoint.filePath(u"ficha.pdf"_s),
                            mountPoint.filePath(u"ficha.csv"_s)};
    // Both formats must end in the same sentence. Hidden files are listed too, so a temporary file
    // left behind would show up next to the filler. Only EXPECT is used in the loop, so a failure
    // still reaches the unmount.
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const ProgramRun run
            = s_system->batch(showcaseCriteria() + QStringList{u"--salvar-como"_s, file});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, u"Não há espaço em disco para gravar o relatório.\n"_s);
        EXPECT_EQ(QDir(mountPoint.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{u"cheio"_s});
    }
    // Has to happen before the temporary directory is destroyed, because a mount point in use
    // cannot be removed.
    QProcess::execute(u"umount"_s, {mountPoint.path()});
}

// The warm worker ntr-web keeps: report after report from its input, each answered with its
// progress and one last line, a refusal naming its field; a bad line costs only itself.
TEST_F(EndToEnd, AWorkerMakesReportAfterReportFromItsInput)
{
    const QString first = s_system->path(u"trabalhador-1.json"_s);
    const QString second = s_system->path(u"trabalhador-2.csv"_s);
    // One job is one line, so the JSON is written in its compact form; indented output would
    // spread a job over several lines, and the worker would read each as a job of its own.
    const auto job = [](const QString &paciente, const QString &file) {
        return QJsonDocument(QJsonObject{{u"operador"_s, u"NUTRI01"_s},
                                         {u"filial"_s, u"0001"_s},
                                         {u"paciente"_s, paciente},
                                         {u"de"_s, u"01/01/2024"_s},
                                         {u"ate"_s, u"31/12/2026"_s},
                                         {u"salvar-como"_s, file}})
                   .toJson(QJsonDocument::Compact)
               + '\n';
    };
    // Four lines: a good job, an unknown patient, a line that is no JSON, and again a good job,
    // with the short patient code 1. The refused job names the same file as the last one, which is
    // then really written.
    const QByteArray input = job(u"000000000001"_s, first) + job(u"424242"_s, second)
                             + "isto não é JSON\n" + job(u"1"_s, second);
    const ProgramRun run = s_system->batch(
        {u"--trabalhador"_s}, QProcessEnvironment::systemEnvironment(), u"ntr-host.ini"_s, input);
    // The worker ends with 0 when its input ends, although two of the lines were refused. Each
    // job's own status is in its answer.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QList<QJsonObject> outcomes;
    QStringList progress;
    for (const QString &line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        // Answers are JSON objects and begin with a brace; everything else is progress. Separating
        // them keeps the answers in the order of the jobs, so outcomes can be matched by position.
        if (line.startsWith(u'{'))
            outcomes << QJsonDocument::fromJson(line.toUtf8()).object();
        else
            progress << line;
    }
    ASSERT_EQ(outcomes.size(), 4) << run.out.toStdString();
    EXPECT_EQ(outcomes.at(0), (QJsonObject{{u"saida"_s, 0}}));
    EXPECT_EQ(outcomes.at(1), (QJsonObject{{u"saida"_s, 1},
                                           {u"mensagem"_s, u"Paciente não cadastrado."_s},
                                           {u"campo"_s, u"paciente"_s}}));
    // Only the status is checked for the line that is no JSON. The job after it must succeed as
    // usual.
    EXPECT_EQ(outcomes.at(2).value(u"saida"_s), 1);
    EXPECT_EQ(outcomes.at(3), (QJsonObject{{u"saida"_s, 0}}));
    // Once for each of the two jobs that produced a report, so the short code 1 leads to three
    // consultations as well, and the refused jobs print no such line.
    EXPECT_EQ(progress.count(u"Consulta 3 de 3"_s), 2) << progress.join(u'\n').toStdString();
    EXPECT_FALSE(recordsOf(first).isEmpty());
    EXPECT_TRUE(QFileInfo(second).isFile());
}

// Asks for the presence of each option only, not for its wording or place, so the help can be
// rephrased freely while an option that is dropped or renamed is noticed.
TEST_F(EndToEnd, HelpListsTheBatchOptions)
{
    QProcess host;
    host.start(QStringLiteral(NTR_HOST_PATH), {u"--help"_s});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 0);
    const QString help = QString::fromUtf8(host.readAllStandardOutput());
    for (const char *option :
         {"--batch", "--filial", "--paciente", "--de", "--ate", "--tipo-laudo", "--metodo",
          "--exame", "--layout", "--criterios", "--salvar-como", "--imprimir", "--visualizar",
          "--assinar", "--trabalhador", "--assinar-nss", "--senha-arquivo", "--verificar", "--nss"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

// Needs neither server nor database, so it is a plain test outside the fixture. The English words
// are those of Qt's own command line help; finding one would mean that a part of it was left
// untranslated.
TEST(CommandLine, HelpIsInPortugueseAndNamesTheProgram)
{
    const struct
    {
        QString path;
        QString usage;
    } programs[]
        = {{QStringLiteral(NTR_HOST_PATH), u"Uso: ntr-host [opções]\n"_s},
           {QStringLiteral(NTR_APPSERVER_PATH), u"Uso: ntr-appserver [opções] [valores]\n"_s}};
    for (const auto &program : programs) {
        SCOPED_TRACE(program.usage.toStdString());
        const ProgramRun run = runProgram(program.path, {u"--help"_s});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, QString());
        EXPECT_TRUE(run.out.startsWith(program.usage)) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(u"\nOpções:\n"_s));
        EXPECT_TRUE(run.out.contains(u"Mostra esta ajuda e sai."_s));
        for (const char *english :
             {"Usage", "Options:", "Arguments:", "Displays", "<executable_name>"})
            EXPECT_FALSE(run.out.contains(QLatin1String(english))) << english;
    }
}

// The complete text is compared, including the line break at the end. The host puts its hint on a
// second line, while the server writes a single line that begins with its name. Both end with
// status 2.
TEST(CommandLine, AnIncompleteOptionIsExplainedInPortuguese)
{
    const ProgramRun host = runProgram(QStringLiteral(NTR_HOST_PATH), {u"--config"_s});
    EXPECT_EQ(host.exitCode, 2);
    EXPECT_EQ(host.err, u"Falta o valor da opção --config.\nUse --help para ver as opções.\n"_s);
    const ProgramRun server = runProgram(QStringLiteral(NTR_APPSERVER_PATH), {u"--port"_s});
    EXPECT_EQ(server.exitCode, 2);
    EXPECT_EQ(server.err, u"ntr-appserver: Falta o valor da opção --port. Use --help para ver as "
                          "opções.\n"_s);
}

// Signing -----------------------------------------------------------------------------------

/**
 * A copy of the PDF at from with one more revision, as another program would add after the
 * signature: the document information dictionary written again with another title.
 */
bool withIncrementalUpdate(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray pdf = in.readAll();
    // The search runs from the end because a file that was updated before has several trailers,
    // and the last one is in force. What lies between the two keywords is the trailer dictionary.
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startAt = pdf.lastIndexOf("startxref");
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startAt - trailerAt));
    const auto number = [&trailer](const QString &pattern) {
        return QRegularExpression(pattern).match(trailer).captured(1);
    };
    const QString info = number(uR"(/Info\s+(\d+)\s+0\s+R)"_s);
    const QString size = number(uR"(/Size\s+(\d+))"_s);
    const QString root = number(uR"(/Root\s+(\d+)\s+0\s+R)"_s);
    // Skips the nine letters of "startxref" and takes the first line after it. From "startxref",
    // "48213" and "%%EOF" on three lines it gets 48213, the position of the cross-reference table
    // in force so far.
    const QByteArray previous = pdf.mid(startAt + 9).trimmed().split('\n').constFirst();
    // Without one of these numbers no valid update can be built, so the caller gets false. A PDF
    // that keeps its cross-references in a stream and has no trailer dictionary would end here.
    if (info.isEmpty() || size.isEmpty() || root.isEmpty())
        return false;
    // The new object begins where the file used to end. Everything before stays byte for byte the
    // same, so the signed ranges still match and only their reach over the whole file is lost.
    const qsizetype object = pdf.size();
    pdf += info.toLatin1() + " 0 obj\n<< /Title (Ficha alterada) >>\nendobj\n";
    const qsizetype xref = pdf.size();
    // A table for one object only. Each entry must be exactly 20 bytes long, hence the offset
    // padded to ten digits, 48213 as 0000048213, and the two-byte line end. /Prev leads to the
    // earlier table for all other objects, and /Size stays because the object number was already
    // in use.
    pdf += "xref\n" + info.toLatin1() + " 1\n" + QByteArray::number(object).rightJustified(10, '0')
           + " 00000 n\r\ntrailer\n<< /Size " + size.toLatin1() + " /Root " + root.toLatin1()
           + " 0 R /Info " + info.toLatin1() + " 0 R /Prev " + previous + " >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(pdf) == pdf.size();
}

// Adds test certificates to the demo system. GoogleTest treats it as a suite of its own, so it
// starts its own server, separate from the one the EndToEnd tests use.
class SignedSheet : public EndToEnd
{
protected:
    // The static functions here hide those of the base class, which therefore have to be called by
    // name. The teardown goes in the reverse order.
    static void SetUpTestSuite()
    {
        EndToEnd::SetUpTestSuite();
        s_certificates = new ntr::test::TestCertificates;
    }
    static void TearDownTestSuite()
    {
        delete s_certificates;
        s_certificates = nullptr;
        EndToEnd::TearDownTestSuite();
    }
    void SetUp() override
    {
        EndToEnd::SetUp();
        ASSERT_EQ(s_certificates->problem(), QString());
    }

    // The arguments for a signed sheet of the usual criteria. The password itself is not among
    // them, only the path of the file that holds it, which the test on the process memory depends
    // on.
    static QStringList
    saveSigned(const QString &pdf, const QString &certificate, const QString &passwordFile)
    {
        return showcaseCriteria()
               + QStringList{u"--layout"_s,  u"NTR600"_s, u"--salvar-como"_s,   pdf,
                             u"--assinar"_s, certificate, u"--senha-arquivo"_s, passwordFile};
    }

    // Writes a small file into the system's directory and gives it exactly the permissions asked
    // for. They are set after closing, so the result does not depend on what new files get by
    // default.
    static QString
    fileWith(const QString &name, const QByteArray &bytes, QFile::Permissions permissions)
    {
        const QString path = s_system->path(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        file.setPermissions(permissions);
        return path;
    }

    static ntr::test::TestCertificates *s_certificates;
};

ntr::test::TestCertificates *SignedSheet::s_certificates = nullptr;

TEST_F(SignedSheet, TheSignedDemoSheetIsValidWholePdfAAndVerifiedByTheBatch)
{
    const QString pdf = s_system->path(u"ficha-assinada.pdf"_s);
    const ProgramRun run
        = s_system->batch(saveSigned(pdf, s_certificates->valid(), s_certificates->passwordFile()));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(u"Relatório assinado digitalmente por %1 e salvo em %2.\n"_s.arg(
        QString::fromUtf8(ntr::test::TestCertificates::kSigner), pdf)))
        << run.out.toStdString();

    // Two tools from outside judge the file before the host verifies its own work: pdfsig the
    // signature and how much of the file it covers, and the preflight the PDF/A-1b form, which
    // signing must not break.
    const ntr::test::ToolReport check = ntr::test::pdfsig(pdf, s_certificates->nssDatabase());
    EXPECT_TRUE(check.output.contains(u"Signature is Valid."_s)) << check.output.toStdString();
    EXPECT_TRUE(check.output.contains(u"Total document signed"_s)) << check.output.toStdString();
    const ntr::test::ToolReport archive = ntr::test::preflightA1b(pdf);
    EXPECT_EQ(archive.exitCode, 0) << archive.output.toStdString();
    EXPECT_TRUE(
        pdfPages(pdf).join(u'\n').contains(u"Assinado digitalmente por %1 — CRN-3 45821 — "_s.arg(
            QString::fromUtf8(ntr::test::TestCertificates::kSigner))));

    // Signed with a certificate that carries the same signer's name. The signing itself succeeds,
    // as it must, so the difference can only appear later, in the verification.
    const QString lookAlike = s_system->path(u"ficha-imitada.pdf"_s);
    ASSERT_EQ(s_system
                  ->batch(saveSigned(lookAlike, s_certificates->lookAlike(),
                                     s_certificates->passwordFile()))
                  .exitCode,
              0);
    // Two changed copies of the signed file: one with a single byte replaced inside the signed
    // range, the other with a new revision appended behind it. The first breaks the signature's
    // digest, the second only its coverage of the file.
    const QString changed = s_system->path(u"ficha-alterada.pdf"_s);
    ASSERT_TRUE(
        ntr::test::copyWithByteChanged(pdf, changed, ntr::test::firstSignedRangeMiddle(pdf)));
    const QString updated = s_system->path(u"ficha-atualizada.pdf"_s);
    ASSERT_TRUE(withIncrementalUpdate(pdf, updated));

    const QString signer = QString::fromUtf8(ntr::test::TestCertificates::kSigner);
    const QString systemStore; // the machine's own authorities, which know no test authority
    const QString testAuthority = s_certificates->authority();
    // Each case pairs a file with a source of authorities and gives the status, the start of the
    // first line and further lines to expect. The state of the signature and the certificate's
    // chain are reported apart: a sheet can be unchanged and still end with status 1 because its
    // authority is not known.
    const struct
    {
        const char *what;
        QString file;
        QString trust;       ///< --nss; empty: the system's store
        QString systemRoots; ///< SSL_CERT_FILE standing for the system's store
        int exitCode;
        QString firstLine;
        QStringList lines;
    } verifications[] = {
        {"as signed, by the NSS database",
         pdf,
         s_certificates->nssDatabase(),
         systemStore,
         0,
         u"Assinatura válida e confiável."_s,
         {u"Assinado por: "_s + signer, u"Situação: assinatura válida"_s,
          u"Cobre o documento inteiro: sim"_s, u"Certificado: cadeia do certificado confiável"_s,
          u"Nível: PAdES B-B"_s, u"Política: ICP-Brasil PAdES AD-RB (2.16.76.1.7.1.11.1.3)"_s,
          u"Segue a política: sim"_s, u"Carimbo do tempo: nenhum"_s}},
        {"as signed, by a system store that holds the authority",
         pdf,
         {},
         testAuthority,
         0,
         u"Assinatura válida e confiável."_s,
         {u"Cobre o documento inteiro: sim"_s}},
        {"as signed, by a system store that does not know the authority",
         pdf,
         {},
         systemStore,
         1,
         u"Assinatura NÃO confiável: a cadeia do certificado não chega a uma autoridade "
         "confiável do sistema."_s,
         {u"Situação: assinatura válida"_s}},
        {"an authority the database does not trust",
         pdf,
         s_certificates->emptyNssDatabase(),
         systemStore,
         1,
         u"Assinatura NÃO confiável: "_s,
         {u"Situação: assinatura válida"_s}},
        {"a look-alike certificate, by the NSS database",
         lookAlike,
         s_certificates->nssDatabase(),
         systemStore,
         1,
         u"Assinatura NÃO confiável: "_s,
         {u"Assinado por: "_s + signer}},
        {"a look-alike certificate, by the system store",
         lookAlike,
         {},
         testAuthority,
         1,
         u"Assinatura NÃO confiável: "_s,
         {u"Assinado por: "_s + signer}},
        {"one byte changed",
         changed,
         s_certificates->nssDatabase(),
         systemStore,
         1,
         u"Assinatura NÃO válida: "_s,
         {u"Situação: o documento foi alterado depois de assinado"_s}},
        {"an incremental update after signing",
         updated,
         s_certificates->nssDatabase(),
         systemStore,
         1,
         u"Assinatura NÃO válida: "_s,
         {u"Cobre o documento inteiro: não"_s}},
    };
    for (const auto &v : verifications) {
        SCOPED_TRACE(v.what);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both variables are cleared first, so settings of the machine running the tests have no
        // influence.
        environment.remove(u"SSL_CERT_DIR"_s);
        environment.remove(u"SSL_CERT_FILE"_s);
        if (!v.systemRoots.isEmpty()) {
            // OpenSSL reads its default authorities from the places these variables name. The file
            // supplies the test authority and the directory is one the test does not create, so
            // nothing but the test authority counts.
            environment.insert(u"SSL_CERT_FILE"_s, v.systemRoots);
            environment.insert(u"SSL_CERT_DIR"_s, s_system->path(u"nenhuma"_s));
        }
        // Verifying needs neither criteria nor a settings file, so the host is started directly
        // and not through batch, which would add --config.
        QStringList arguments{u"--batch"_s, u"--verificar"_s, v.file};
        if (!v.trust.isEmpty())
            arguments += {u"--nss"_s, v.trust};
        const ProgramRun run = runProgram(QStringLiteral(NTR_HOST_PATH), arguments, environment);
        EXPECT_EQ(run.exitCode, v.exitCode) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.section(u'\n', 0, 0).startsWith(v.firstLine)) << run.out.toStdString();
        for (const QString &line : v.lines)
            EXPECT_TRUE(run.out.contains(line)) << line.toStdString() << "\n"
                                                << run.out.toStdString();
        // A rule over all cases: output that does not confirm the whole document as covered must
        // not call the signature valid anywhere. The search is for the lower-case phrase of the
        // status line, so the heading "Assinatura NÃO válida" does not trigger it.
        if (!run.out.contains(u"Cobre o documento inteiro: sim"_s)) {
            EXPECT_FALSE(run.out.contains(u"assinatura válida"_s)) << run.out.toStdString();
        }
    }
}

// The same signing options, but on the way through the preview. Since that is another command, the
// signature is checked again by pdfsig and its visible line is looked for in the pages.
TEST_F(SignedSheet, ThePreviewSavesASignedSheetToo)
{
    const QString pdf = s_system->path(u"visualizacao-assinada.pdf"_s);
    const ProgramRun run
        = s_system->batch(showcaseCriteria()
                          + QStringList{u"--layout"_s, u"NTR600"_s, u"--visualizar"_s, pdf,
                                        u"--assinar"_s, s_certificates->valid(),
                                        u"--senha-arquivo"_s, s_certificates->passwordFile()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(u"Relatório assinado digitalmente por "_s))
        << run.out.toStdString();
    const ntr::test::ToolReport check = ntr::test::pdfsig(pdf, s_certificates->nssDatabase());
    EXPECT_TRUE(check.output.contains(u"Signature is Valid."_s)) << check.output.toStdString();
    EXPECT_TRUE(check.output.contains(u"Total document signed"_s)) << check.output.toStdString();
    EXPECT_TRUE(pdfPages(pdf).join(u'\n').contains(u"Assinado digitalmente por "_s));
}

TEST_F(SignedSheet, WithATimestampAndValidationDataTheSheetIsLongTermAndVerifiedSo)
{
    // Both services are held in locals because they have to answer while the batch signs. An empty
    // address means a service did not start, and its problem text then says why.
    const ntr::test::LoopbackService ocsp = s_certificates->ocspResponder();
    ASSERT_FALSE(ocsp.url().isEmpty()) << ocsp.problem().toStdString();
    const auto tsa = ntr::test::LoopbackService::timestampAuthority(
        s_certificates->tsaCertificate(), s_certificates->tsaKey(), s_certificates->authority());
    ASSERT_FALSE(tsa.url().isEmpty()) << tsa.problem().toStdString();
    const QString settings = u"ntr-host-longo-prazo.ini"_s;
    s_system->writeSettings(settings, QStringLiteral(NTR_REPORTS_DIR));
    // Appends to the settings just written, so server and layouts stay as in the other tests. The
    // text begins with a line break, so the section heading gets a line to itself, and the file is
    // closed before the host reads it.
    QFile ini(s_system->path(settings));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write(u"\n[assinatura]\ncarimboDoTempo=%1\ncaCarimbo=%2\ndadosDeValidacao=true\n"_s
                  .arg(tsa.url(), s_certificates->authority())
                  .toUtf8());
    ini.close();

    const QString pdf = s_system->path(u"ficha-longo-prazo.pdf"_s);
    // The certificate used here comes with an OCSP address, which the plain one in the other tests
    // is not chosen for. Asking that service and the timestamp authority lets the sheet carry
    // proof of both the time and the certificate's state.
    const ProgramRun run = s_system->batch(
        saveSigned(pdf, s_certificates->withOcsp(), s_certificates->passwordFile()),
        QProcessEnvironment::systemEnvironment(), settings);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const ProgramRun verified
        = runProgram(QStringLiteral(NTR_HOST_PATH), {u"--batch"_s, u"--verificar"_s, pdf,
                                                     u"--nss"_s, s_certificates->nssDatabase()});
    EXPECT_EQ(verified.exitCode, 0) << verified.out.toStdString() << verified.err.toStdString();
    // Compared with the plain signature, the level rises from B-B to B-LT and the policy from
    // AD-RB to AD-RT. The line on revocation shows that the answer was found in the file itself,
    // so no service has to be asked when verifying.
    for (const QString &line :
         {u"Assinatura válida e confiável."_s, u"Cobre o documento inteiro: sim"_s,
          u"Nível: PAdES B-LT"_s, u"Revogação: pelos dados de validação do próprio arquivo"_s,
          u"Política: ICP-Brasil PAdES AD-RT (2.16.76.1.7.1.12.1.3)"_s, u"Segue a política: sim"_s,
          u", por Carimbo do Tempo de Teste"_s})
        EXPECT_TRUE(verified.out.contains(line)) << line.toStdString() << "\n"
                                                 << verified.out.toStdString();
    const ntr::test::ToolReport archive = ntr::test::preflightA1b(pdf);
    EXPECT_EQ(archive.exitCode, 0) << archive.output.toStdString();
}

/** The bytes as UTF-8, UTF-16 big-endian (PKCS#12's) and little-endian (QString's). */
QList<QByteArray> encodingsOf(const QString &text)
{
    QByteArray big;
    QByteArray little;
    for (const QChar c : text) {
        // The second operand is a QByteArray so that + joins bytes; two plain chars would be added
        // as numbers. The letter a, 0x0061, becomes 00 61 in big and 61 00 in little.
        big += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xFF));
        little += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
    }
    return {text.toUtf8(), big, little};
}

TEST_F(SignedSheet, ACoreOfTheSigningProcessAtItsExitHoldsNoCopyOfThePassword)
{
    // The core is taken by gdb when the process calls exit_group, after everything it does.
    const QString pdf = s_system->path(u"ficha-sem-rastro.pdf"_s);
    const QString core = s_system->path(u"assinatura.core"_s);
    const QStringList batch
        = QStringList{QStringLiteral(NTR_HOST_PATH), u"--batch"_s, u"--config"_s,
                      s_system->path(u"ntr-host.ini"_s)}
          + saveSigned(pdf, s_certificates->valid(), s_certificates->passwordFile());
    // gdb starts the host itself, stops it at the last system call, writes the core and ends it.
    // The commands run in the order given, and --args has to come last, since everything after it
    // belongs to the host's own command line.
    const ProgramRun run = runProgram(u"gdb"_s, QStringList{u"-nx"_s, u"-batch"_s, u"-ex"_s,
                                                            u"catch syscall exit_group"_s, u"-ex"_s,
                                                            u"run"_s, u"-ex"_s, u"gcore "_s + core,
                                                            u"-ex"_s, u"kill"_s, u"--args"_s}
                                                    + batch);
    // The exit code of the run is gdb's and says nothing about the signing. The signed file does:
    // if it exists, the password was read and used before the core was taken.
    ASSERT_TRUE(QFile::exists(pdf)) << run.out.toStdString() << run.err.toStdString();
    QFile file(core);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << run.out.toStdString() << run.err.toStdString();
    const QByteArray image = file.readAll();
    // The core is deleted as soon as it is in memory, because it can be large and the directory
    // lasts until the end of the suite.
    file.remove();
    // A core of more than 1 MiB, 1048576 bytes, shows that memory was really written out.
    // Searching an empty or broken file would find no password either and pass for the wrong
    // reason.
    ASSERT_GT(image.size(), 1 << 20);
    // The password passes through several forms on its way from the file to the key, so each
    // encoding is searched for. On a failure the hexadecimal text tells which of them was found.
    for (const QByteArray &password :
         encodingsOf(QString::fromUtf8(ntr::test::TestCertificates::kPassword)))
        EXPECT_EQ(image.indexOf(password), -1) << password.toHex().toStdString();
}

TEST_F(SignedSheet, ACertificateThatCannotSignLeavesNoFileAndSaysWhy)
{
    const QString pdf = s_system->path(u"nunca-assinada.pdf"_s);
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // This file may be read by its owner only, so the refusal is about the password and not about
    // the permissions of the file.
    const QString wrongPassword = fileWith(u"senha-errada"_s, "outra senha\n", ownerOnly);
    // Owner read and write with group and others read gives 644, the mode the message below has to
    // name. The password in it is the right one, so nothing else is wrong with this case.
    const QString readableByAll
        = fileWith(u"senha-aberta"_s, ntr::test::TestCertificates::kPassword,
                   ownerOnly | QFile::ReadGroup | QFile::ReadOther);
    const QString good = s_certificates->passwordFile();
    // A certificate or password that does not serve ends with status 1, while a mistake in how the
    // command is given, such as a missing option or a password file open to others, ends with 2.
    // All cases name the same output file, so a file left by any of them is noticed.
    const struct
    {
        const char *what;
        QStringList arguments;
        int exitCode;
        QString message;
    } cases[] = {
        {"wrong password", saveSigned(pdf, s_certificates->valid(), wrongPassword), 1,
         u"A senha do certificado"_s},
        {"expired", saveSigned(pdf, s_certificates->expired(), good), 1, u"venceu em"_s},
        {"not yet valid", saveSigned(pdf, s_certificates->notYetValid(), good), 1,
         u"só vale a partir de"_s},
        {"no private key", saveSigned(pdf, s_certificates->withoutKey(), good), 1,
         u"não traz a chave privada"_s},
        {"unreadable certificate", saveSigned(pdf, s_system->path(u"nao-existe.p12"_s), good), 1,
         u"não existe ou não pode ser lido"_s},
        {"password file others can read", saveSigned(pdf, s_certificates->valid(), readableByAll),
         2, u"pode ser lido por outros usuários (modo 644)"_s},
        {"no password file",
         showcaseCriteria()
             + QStringList{u"--salvar-como"_s, pdf, u"--assinar"_s, s_certificates->valid()},
         2, u"precisa de --senha-arquivo"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = s_system->batch(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        // Whatever goes wrong, the message must not repeat the password, not even where the right
        // one was read from the file.
        EXPECT_FALSE(run.err.contains(QLatin1String(ntr::test::TestCertificates::kPassword)));
        EXPECT_FALSE(QFile::exists(pdf));
    }
}

} // namespace
