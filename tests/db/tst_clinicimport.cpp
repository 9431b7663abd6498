/*
 * Checks the import of a folder of CSV files into an SQLite database, and the upgrade of databases
 * written by earlier schemas. The import tests share a fixture that builds the schema in a
 * temporary file, writes a map of file names and bytes to a new folder, and runs ClinicImport over
 * it. They then read single values back, or compare a text dump of the tables taken before and
 * after. The schema tests open databases of their own, build the old state by hand and upgrade it.
 * Throughout, queries and handles must be gone before their named connection is removed.
 */
#include "database/clinicimport.h"
#include "database/schema.h"
#include "platform/core/errors.h"
#include "tests/support/printers.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using ntr::database::ClinicImport;

namespace {

using Files = std::map<QString, QByteArray>;

// Every import needs a branch for its rows to refer to, and 0001 is the one the other files use.
const QByteArray branches = "CDFILIAL;NMFILIAL\n0001;Clínica Centro\n";
const QByteArray patients = "CDFILIAL;CDPACIENTE;NMPACIENTE;IDSEXOPACI;DTNASCPACI\n"
                            "0001;000000000001;Maria Souza;F;14/03/1975\n";

/** An empty database of the schema, in a file of its own, and a folder to import from. */
class ImportTest : public ::testing::Test
{
protected:
    // The connection name is registered for the whole process, so this relies on the destructor of
    // the previous test having removed it.
    ImportTest()
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_import"));
        db.setDatabaseName(dir.filePath(QStringLiteral("clinica.db")));
        EXPECT_TRUE(db.open());
        ntr::database::createSchema(db);
    }
    // QSqlDatabase::removeDatabase expects no handle to the connection to remain, so db is
    // replaced by an empty one first. Closing also releases the file before dir deletes the
    // folder, which happens after this body.
    ~ImportTest() override
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("tst_import"));
    }

    // Writes the files to a folder of its own for each call, pasta1, pasta2 and so on, and returns
    // its path. A second import in the same test therefore never sees files left by the first.
    QString folder(const Files &files)
    {
        const QString path = dir.filePath(QStringLiteral("pasta%1").arg(++folders));
        QDir().mkpath(path);
        // Each QFile is closed at the end of its turn, so all the bytes are on disk before the
        // path is handed to the import.
        for (const auto &[name, bytes] : files) {
            QFile file(path + QLatin1Char('/') + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        return path;
    }

    // Lets the exception of a refused import through; a test that expects one goes through
    // problemOf.
    void import(const Files &files) { ClinicImport(folder(files)).writeTo(db); }

    /** The problem text an import of files raises; empty when it succeeds. */
    QString problemOf(const Files &files)
    {
        // Only ntr::Error counts as a problem of the folder; another exception escapes and fails
        // the test.
        try {
            import(files);
        } catch (const ntr::Error &e) {
            return e.message();
        }
        return {};
    }

    /** Every row of every table as text: equal when the content is. */
    QString content()
    {
        QStringList lines;
        // The dump covers the tables schemaTables() lists, one line per row, such as
        // "FILIAL:0001|Clínica Centro".
        for (const QString &table : ntr::database::schemaTables()) {
            QSqlQuery query(db);
            // Sorting by the first two columns keeps the order in which rows were written out of
            // the comparison. It also requires each table to have at least two columns, or the
            // statement fails.
            EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(table)));
            while (query.next()) {
                QStringList values;
                // NULL gets a mark of its own, since toString() would turn it into the same empty
                // string as an empty text.
                for (int i = 0; i < query.record().count(); ++i)
                    values.append(query.isNull(i) ? QStringLiteral("<null>")
                                                  : query.value(i).toString());
                lines.append(table + QLatin1Char(':') + values.join(QLatin1Char('|')));
            }
        }
        return lines.join(QLatin1Char('\n'));
    }

    // Returns the first column of the first row. No row at all gives an invalid QVariant, which
    // also answers true to isNull(), so a null result does not prove that a row exists.
    QVariant value(const QString &statement)
    {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        return query.next() ? query.value(0) : QVariant();
    }

    // Declared before db so that it outlives it: the database file lies in this folder, which is
    // deleted with the object.
    QTemporaryDir dir;
    QSqlDatabase db;
    // Counts the folders made so far and numbers the next one.
    int folders = 0;
};

// A folder the import must refuse, with a part of the message it must give.
struct BadFolder
{
    // Becomes the suffix of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char *name;
    // FILIAL.csv may be left out, as the test adds a good one.
    Files files;
    const char *problem; ///< a line of the message, as the administrator reads it
};

// GoogleTest finds this by argument-dependent lookup and prints the name of the case in place of
// the raw bytes of the struct.
void PrintTo(const BadFolder &c, std::ostream *os)
{
    *os << c.name;
}

// TEST_P needs the parameter and the fixture together; WithParamInterface adds the parameter to a
// class that already derives from testing::Test.
class RefusedFolder : public ImportTest, public ::testing::WithParamInterface<BadFolder>
{
};

// Each problem names its file, line and column, and nothing of the folder is written: the
// good FILIAL.csv beside the bad file is not imported either.
TEST_P(RefusedFolder, NamesTheProblemAndWritesNothing)
{
    Files files = GetParam().files;
    // emplace leaves an existing entry alone, so the cases that bring their own faulty FILIAL.csv
    // keep it.
    files.emplace(QStringLiteral("FILIAL.csv"), branches);
    const QString before = content();
    // An import that succeeds yields an empty text here, which contains none of the expected
    // problems, so the next check fails.
    const QString problem = problemOf(files);
    EXPECT_TRUE(problem.contains(QString::fromUtf8(GetParam().problem))) << problem.toStdString();
    EXPECT_EQ(content(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Import,
    RefusedFolder,
    ::testing::Values(
        BadFolder{"DateThatDoesNotExist",
                  {{QStringLiteral("PACIENTE.csv"),
                    "CDFILIAL;CDPACIENTE;NMPACIENTE;DTNASCPACI\n0001;1;Ana;01/01/1990\n"
                    "0001;2;Bia;31/02/1980\n"}},
                  "PACIENTE.csv, linha 3, coluna DTNASCPACI: data inválida '31/02/1980'"},
        BadFolder{"LineCountedPastAQuotedLineBreak",
                  {{QStringLiteral("PACIENTE.csv"),
                    "CDFILIAL;CDPACIENTE;NMPACIENTE;DTNASCPACI\n0001;1;\"Ana\nLima\";01/01/1990\n"
                    "0001;2;Bia;32/01/1980\n"}},
                  "PACIENTE.csv, linha 4, coluna DTNASCPACI: data inválida '32/01/1980'"},
        BadFolder{"DateInAnotherOrder",
                  {{QStringLiteral("PACIENTE.csv"),
                    "CDFILIAL;CDPACIENTE;NMPACIENTE;DTNASCPACI\n0001;1;Ana;1990-01-31\n"}},
                  "linha 2, coluna DTNASCPACI: data inválida '1990-01-31'"},
        BadFolder{"TextLongerThanItsColumn",
                  {{QStringLiteral("PACIENTE.csv"),
                    "CDFILIAL;CDPACIENTE;NMPACIENTE\n0001;1;" + QByteArray(81, 'a') + "\n"}},
                  "coluna NMPACIENTE: texto de 81 caracteres, o máximo é 80"},
        BadFolder{"DecimalPoint",
                  {{QStringLiteral("CONSPACI.csv"),
                    "CDFILIAL;CDPACIENTE;DTCONSPACI;IMC\n0001;1;01/02/2026 10:00;29.5\n"}},
                  "CONSPACI.csv, linha 2, coluna IMC: número inválido '29.5'"},
        BadFolder{"ThousandsSeparator",
                  {{QStringLiteral("EXAME.csv"), "CDEXAME;NMEXAME\n001;Glicemia\n"},
                   {QStringLiteral("EXAMREAL.csv"),
                    "CDFILIAL;CDPACIENTE;DTCONSPACI;CDEXAME;NRORDEM;VRRESEXA\n"
                    "0001;1;01/02/2026;001;1;1.234,5\n"}},
                  "coluna VRRESEXA: número inválido '1.234,5'"},
        BadFolder{"WholeNumberWithDecimals",
                  {{QStringLiteral("DESCFREQ.csv"),
                    "CDFILIAL;CDPACIENTE;NRSEQDESC;DSCONSALIM\n0001;1;1,5;Doces\n"}},
                  "coluna NRSEQDESC: número inteiro inválido '1,5'"},
        BadFolder{"RequiredValueLeftEmpty",
                  {{QStringLiteral("PACIENTE.csv"), "CDFILIAL;CDPACIENTE;NMPACIENTE\n0001;1;\n"}},
                  "PACIENTE.csv, linha 2, coluna NMPACIENTE: valor obrigatório em branco"},
        BadFolder{"UnknownColumn",
                  {{QStringLiteral("FILIAL.csv"), "CDFILIAL;NMFILIAL;CIDADE\n0001;Centro;SP\n"}},
                  "FILIAL.csv, linha 1, coluna 'CIDADE': coluna desconhecida em FILIAL"},
        BadFolder{"EmptyColumnLeftInTheSpreadsheet",
                  {{QStringLiteral("FILIAL.csv"), "CDFILIAL;NMFILIAL;\n0001;Centro;\n"}},
                  "FILIAL.csv, linha 1: coluna 3 sem nome no cabeçalho"},
        BadFolder{"KeyColumnMissing",
                  {{QStringLiteral("PACIENTE.csv"), "CDPACIENTE;NMPACIENTE\n1;Ana\n"}},
                  "PACIENTE.csv, linha 1, coluna CDFILIAL: coluna obrigatória ausente"},
        BadFolder{"KeyRepeated",
                  {{QStringLiteral("PACIENTE.csv"),
                    "CDFILIAL;CDPACIENTE;NMPACIENTE\n0001;1;Ana\n0001;2;Bia\n0001;1;Outra\n"}},
                  "PACIENTE.csv, linha 4: a chave (CDFILIAL, CDPACIENTE) repete a da linha 2"},
        BadFolder{
            "ValuesMoreThanColumns",
            {{QStringLiteral("PACIENTE.csv"), "CDFILIAL;CDPACIENTE;NMPACIENTE\n0001;1;Ana;F\n"}},
            "PACIENTE.csv, linha 2: 4 valor(es), o cabeçalho tem 3 colunas"},
        BadFolder{"FileOfNoTable",
                  {{QStringLiteral("pacientes.csv"), patients}},
                  "pacientes.csv: não há tabela PACIENTES"},
        BadFolder{"BranchNeitherImportedNorInTheDatabase",
                  {{QStringLiteral("PACIENTE.csv"),
                    "CDFILIAL;CDPACIENTE;NMPACIENTE\n0001;1;Ana\n0009;2;Bia\n"}},
                  "PACIENTE.csv, linha 3, coluna CDFILIAL: '0009' não está em FILIAL"},
        BadFolder{"ConsultationOfNoPatient",
                  {{QStringLiteral("PACIENTE.csv"), patients},
                   {QStringLiteral("CONSPACI.csv"),
                    "CDFILIAL;CDPACIENTE;DTCONSPACI\n0001;000000000001;01/02/2026 10:00\n"
                    "0001;000000000002;01/02/2026 10:00\n"}},
                  "CONSPACI.csv, linha 3, coluna CDFILIAL, CDPACIENTE: '0001/000000000002' não "
                  "está em PACIENTE"},
        BadFolder{"ShortCodeInABranchThatPadsCodes",
                  {{QStringLiteral("PARADIETO.csv"), "CDFILIAL;IDAJUSTAPACI\n0001;S\n"},
                   {QStringLiteral("PACIENTE.csv"),
                    "CDFILIAL;CDPACIENTE;NMPACIENTE\n0001;000000000101;Ana\n0001;102;Bia\n"}},
                  "PACIENTE.csv, linha 3, coluna CDPACIENTE: a filial 0001 completa os códigos de "
                  "paciente com zeros, então '102' nunca seria encontrado: escreva "
                  "'000000000102'"},
        BadFolder{"NotUtf8",
                  {{QStringLiteral("PACIENTE.csv"),
                    "CDFILIAL;CDPACIENTE;NMPACIENTE\n0001;1;Ana\n0001;2;Jo\xe3o\n"}},
                  "PACIENTE.csv, linha 3: o texto não está em UTF-8"},
        BadFolder{"QuoteLeftOpen",
                  {{QStringLiteral("PACIENTE.csv"),
                    "CDFILIAL;CDPACIENTE;NMPACIENTE\n0001;1;\"Ana\n0001;2;Bia\n"}},
                  "PACIENTE.csv, linha 2: aspas abertas e não fechadas"}),
    [](const ::testing::TestParamInfo<BadFolder> &info) { return info.param.name; });

// One folder gathers the variations to be accepted: a byte order mark, CRLF line ends, a blank
// line, a file name in another case, columns in another order, quoted separators and line breaks,
// and doubled quotes. The files are given in no special order, since the map sorts them by name:
// CONSPACI.csv comes before the patients it refers to.
TEST_F(ImportTest, ReadsWhatSpreadsheetsWrite)
{
    import({{QStringLiteral("FILIAL.csv"), "\xEF\xBB\xBF" + branches},
            {QStringLiteral("paciente.CSV"),
             "CDFILIAL;NMPACIENTE;CDPACIENTE;DTNASCPACI\r\n"
             "0001;\"Souza; Maria \"\"Mari\"\"\";000000000001;4/3/1975\r\n"
             "\r\n"
             "0001;Ana Lima ;000000000002;\r\n"},
            {QStringLiteral("CONSPACI.csv"), "CDFILIAL;CDPACIENTE;DTCONSPACI;IMC;DSPESO\n"
                                             "0001;000000000001;12/02/2026 09:30;29,1493;78,4 kg\n"
                                             "0001;000000000001;16/03/2026 10:00:15; -1,5 ;\n"},
            {QStringLiteral("TIPOLAUDO.csv"), "CDTIPOLAUDO;NMTIPOLAUDO\n001;Anamnese\n"},
            {QStringLiteral("DIAGNOSTICO.csv"), "CDDIAGNOST;NMDIAGNOST\nD001;\"\"\n"},
            { QStringLiteral("LAUDPACI.csv"),
              "CDFILIAL;CDPACIENTE;DTCONSPACI;CDTIPOLAUDO;NRSEQLAUDO;DSLAUDPACI\n"
              "0001;000000000001;12/02/2026 09:30;001;1;\"Fracionar.\nBeber água.\"\n" }});
    // The quoted field keeps its semicolon, and each doubled quote inside it becomes a single one.
    EXPECT_EQ(value(QStringLiteral("SELECT NMPACIENTE FROM PACIENTE WHERE CDPACIENTE = "
                                   "'000000000001'")),
              QStringLiteral("Souza; Maria \"Mari\""));
    // The day comes first and needs no leading zero: 4/3/1975 is the 4th of March. A date without
    // a time is stored as midnight.
    EXPECT_EQ(value(QStringLiteral("SELECT DTNASCPACI FROM PACIENTE WHERE CDPACIENTE = "
                                   "'000000000001'")),
              QStringLiteral("1975-03-04T00:00:00.000"));
    // Blanks of a text are data; an empty value is none.
    EXPECT_EQ(value(QStringLiteral("SELECT NMPACIENTE FROM PACIENTE WHERE CDPACIENTE = "
                                   "'000000000002'")),
              QStringLiteral("Ana Lima "));
    // The line of this patient ends in a semicolon, so its last field is empty and is stored as
    // NULL.
    EXPECT_TRUE(value(QStringLiteral("SELECT DTNASCPACI FROM PACIENTE WHERE CDPACIENTE = "
                                     "'000000000002'"))
                    .isNull());
    // 29,1493 is read with a decimal comma. The condition checks the date as well: 12/02/2026
    // 09:30 must have been stored with zero seconds and milliseconds to be found.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT IMC FROM CONSPACI WHERE DTCONSPACI = "
                                          "'2026-02-12T09:30:00.000'"))
                         .toDouble(),
                     29.1493);
    // The field is " -1,5 ": blanks around a number are ignored, unlike those of a text. The
    // seconds of 10:00:15 are kept.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT IMC FROM CONSPACI WHERE DTCONSPACI = "
                                          "'2026-03-16T10:00:15.000'"))
                         .toDouble(),
                     -1.5);
    // "" is an empty text where a value is required; an empty field is none.
    const QVariant emptyName = value(QStringLiteral("SELECT NMDIAGNOST FROM DIAGNOSTICO"));
    // NMDIAGNOST was written as a pair of quotes, so it must arrive as an empty text and not as
    // NULL.
    EXPECT_FALSE(emptyName.isNull());
    EXPECT_EQ(emptyName.toString(), QString());
    // The line break inside the quotes is part of the value and does not end the record. Comparing
    // bytes works whether the driver returns the column as text or as a blob.
    EXPECT_EQ(value(QStringLiteral("SELECT DSLAUDPACI FROM LAUDPACI")).toByteArray(),
              QByteArray("Fracionar.\nBeber água."));
}

// Upserts by the key: the same folder again changes nothing, a changed value is updated, and a
// column the file leaves out keeps what the database holds.
TEST_F(ImportTest, ASecondImportChangesNothingAndAChangedRowIsUpdated)
{
    const Files files
        = {{QStringLiteral("FILIAL.csv"), branches}, {QStringLiteral("PACIENTE.csv"), patients}};
    import(files);
    // Taken after the first import, so the comparison below covers only what the second one does.
    const QString once = content();
    import(files);
    EXPECT_EQ(content(), once);
    import(
        {{ QStringLiteral("PACIENTE.csv"),
           "CDFILIAL;CDPACIENTE;NMPACIENTE\n0001;000000000001;Maria Souza Lima\n" }});
    // No condition is needed, as there must be a single patient; the count below confirms it.
    EXPECT_EQ(value(QStringLiteral("SELECT NMPACIENTE FROM PACIENTE")),
              QStringLiteral("Maria Souza Lima"));
    // The last file had no DTNASCPACI column, so the date of the first import, 14/03/1975, must
    // still be there. A missing column differs from an empty field, which stands for NULL.
    EXPECT_EQ(value(QStringLiteral("SELECT DTNASCPACI FROM PACIENTE")),
              QStringLiteral("1975-03-14T00:00:00.000"));
    // The row was found by its key and updated; an insert would have made it two.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PACIENTE")).toInt(), 1);
}

// Consultations imported later refer to patients imported before.
TEST_F(ImportTest, ARowMayReferToOneAlreadyInTheDatabase)
{
    import({{QStringLiteral("FILIAL.csv"), branches},
            { QStringLiteral("PACIENTE.csv"),
              patients }});
    import(
        {{ QStringLiteral("CONSPACI.csv"),
           "CDFILIAL;CDPACIENTE;DTCONSPACI\n0001;000000000001;01/02/2026 10:00\n" }});
    // The second folder holds CONSPACI.csv alone, so both the branch and the patient had to be
    // found in the database.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM CONSPACI")).toInt(), 1);
}

TEST_F(ImportTest, TheTemplatesHaveEveryTableAndImportAsTheyAre)
{
    const QString templates = dir.filePath(QStringLiteral("modelo"));
    // The test does not create the folder modelo; writeImportTemplates has to do it.
    ntr::database::writeImportTemplates(templates);
    EXPECT_TRUE(QFile::exists(templates + QStringLiteral("/modelo-importacao.xlsx")));
    // Going through schemaModel() makes a table added to the schema later need its template too.
    for (const ntr::database::TableSpec &table : ntr::database::schemaModel())
        EXPECT_TRUE(
            QFile::exists(templates + QLatin1Char('/') + table.name + QStringLiteral(".csv")))
            << table.name.toStdString();
    // The templates must pass the import's own checks of file names and columns, yet bring no row.
    // The workbook beside them must not disturb the import either.
    const QString before = content();
    ClinicImport(templates).writeTo(db);
    EXPECT_EQ(content(), before);
    // Files filled in are never replaced by empty ones.
    QFile filled(templates + QStringLiteral("/FILIAL.csv"));
    // ASSERT rather than EXPECT, because the rest of the test would say nothing if the file could
    // not be opened.
    ASSERT_TRUE(filled.open(QIODevice::WriteOnly | QIODevice::Truncate));
    filled.write(branches);
    // Closing flushes the row to disk before the templates are written again, and lets the same
    // QFile be opened for reading below.
    filled.close();
    EXPECT_THROW(ntr::database::writeImportTemplates(templates), ntr::Error);
    ASSERT_TRUE(filled.open(QIODevice::ReadOnly));
    // The refusal must come before FILIAL.csv is touched, so its bytes are exactly those written
    // above.
    EXPECT_EQ(filled.readAll(), branches);
}

TEST_F(ImportTest, AnEmptyFolderIsAProblem)
{
    // folder() creates the directory even for an empty map, so the problem is the lack of files
    // and not a missing folder.
    EXPECT_TRUE(problemOf({}).contains(QStringLiteral("nenhum arquivo .csv")));
}

// A database of version 2, where an ntr-web of then made its own session tables and holds a
// session, keeps it through the upgrade; one without them gets them.
TEST(SchemaVersion, TheUpgradeAddsTheWebSessionTablesAndKeepsThoseAnNtrWebMade)
{
    // Both turns use the same connection name, which is why each one removes it at its end.
    for (const bool madeByWeb : {true, false}) {
        SCOPED_TRACE(madeByWeb ? "made by ntr-web" : "missing");
        QTemporaryDir dir;
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_web"));
        db.setDatabaseName(dir.filePath(QStringLiteral("versao2.db")));
        ASSERT_TRUE(db.open());
        // These statements create the tables without recording a version, so the lines below add
        // NTRVERSAO by hand and set it to 2.
        for (const QString &statement : ntr::database::schemaStatements(db))
            ntr::database::execute(db, statement);
        ntr::database::execute(db, QStringLiteral("CREATE TABLE NTRVERSAO (NRVERSAO INTEGER)"));
        ntr::database::execute(db, QStringLiteral("INSERT INTO NTRVERSAO VALUES (2)"));
        if (madeByWeb) {
            // Creates the session tables ahead of the upgrade, which must then accept that they
            // exist instead of failing on them.
            for (const QString &statement : ntr::database::webSessionStatements())
                ntr::database::execute(db, statement);
            // This row reveals an upgrade that drops the tables and creates them again: the count
            // below would be 0 instead of 1.
            ntr::database::execute(db, QStringLiteral("INSERT INTO NTRWEB_CRITERIOS VALUES "
                                                      "('NUTRI01', '{\"paciente\":\"1\"}')"));
        }
        ntr::database::upgradeSchema(db);
        EXPECT_EQ(ntr::database::schemaVersion(db), ntr::database::currentSchemaVersion);
        {
            // The block ends the query's life before the connection is removed below; a query
            // still alive would hold on to it.
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM NTRWEB_CRITERIOS")));
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.value(0).toInt(), madeByWeb ? 1 : 0);
            // Only the columns are checked: the statement fails if the table or one of them is
            // missing, while an empty result is fine.
            EXPECT_TRUE(query.exec(QStringLiteral("SELECT HASHTOKEN, CDOPERADOR, CSRF, ABERTA, "
                                                  "ULTIMO FROM NTRWEB_SESSAO")))
                << query.lastError().text().toStdString();
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("tst_web"));
    }
}

// A database written by the first schema, which recorded no version, is brought up to date
// with its data; one newer than the program is refused.
TEST(SchemaVersion, ADatabaseOfTheFirstSchemaIsUpgradedAndANewerOneRefused)
{
    QTemporaryDir dir;
    QSqlDatabase db
        = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_version"));
    db.setDatabaseName(dir.filePath(QStringLiteral("antigo.db")));
    ASSERT_TRUE(db.open());
    for (const QString &statement : ntr::database::schemaStatements(db))
        ntr::database::execute(db, statement);
    ntr::database::execute(db, QStringLiteral("INSERT INTO FILIAL VALUES ('0001', 'Centro')"));
    // There is no NTRVERSAO table at this point, and that absence is read as version 1.
    EXPECT_EQ(ntr::database::schemaVersion(db), 1);
    ntr::database::upgradeSchema(db);
    EXPECT_EQ(ntr::database::schemaVersion(db), ntr::database::currentSchemaVersion);
    QSqlQuery query(db);
    // next() runs only if the statement succeeded, and leaves the query on the row that is read
    // below.
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT NMFILIAL FROM FILIAL")) && query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("Centro"));
    for (const QString &table :
         {QStringLiteral("NTRWEB_SESSAO"), QStringLiteral("NTRWEB_CRITERIOS")})
        EXPECT_TRUE(db.tables().contains(table)) << "ntr-web's sessions: " << table.toStdString();
    ntr::database::upgradeSchema(db); // up to date: nothing to do
    // Far above currentSchemaVersion, so the database looks like one written by a later program.
    // The update needs the version row that the upgrade recorded.
    ntr::database::execute(db, QStringLiteral("UPDATE NTRVERSAO SET NRVERSAO = 99"));
    EXPECT_THROW(ntr::database::upgradeSchema(db), ntr::DatabaseError);
    // This query lives as long as the function, so it is emptied by hand to let go of the
    // connection before it is removed.
    query = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("tst_version"));
}

} // namespace
