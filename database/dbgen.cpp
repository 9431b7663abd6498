// ntr-dbgen: creates the schema and writes the demo data or a large generated data set.
#include "database/database.h"
#include "database/datagenerator.h"
#include "database/schema.h"
#include "platform/core/commandlinehelp.h"
#include "platform/core/errors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace ntr::database;

// Checks the whole command line before touching the database, then creates the schema and fills
// it. The exit code is 0 on success or help, 2 for arguments that cannot be used and 1 when the
// database work throws.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ntr-dbgen"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Cria o esquema do banco de dados e grava os dados de demonstração (--demo) ou um volume "
        "grande de dados gerados (--pacientes N --consultas M), para medições de desempenho.\n"
        "Os nomes em inglês (--db-name, --patients, ...) continuam valendo. O banco precisa estar "
        "vazio. A senha do PostgreSQL vem do PGPASSFILE ou ~/.pgpass."));
    // Help is declared as an ordinary option, so that its text is printed by the code below and
    // not by the parser.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Mostra esta ajuda e sai."));
    const QCommandLineOption driver(QStringLiteral("driver"),
                                    QStringLiteral("Driver Qt Sql: QSQLITE ou QPSQL."),
                                    QStringLiteral("driver"), QStringLiteral("QSQLITE"));
    const QCommandLineOption name({QStringLiteral("banco-nome"), QStringLiteral("db-name")},
                                  QStringLiteral("Arquivo SQLite ou nome do banco PostgreSQL."),
                                  QStringLiteral("nome"));
    const QCommandLineOption host({QStringLiteral("banco-host"), QStringLiteral("db-host")},
                                  QStringLiteral("Servidor PostgreSQL."), QStringLiteral("host"));
    const QCommandLineOption port({QStringLiteral("banco-porta"), QStringLiteral("db-port")},
                                  QStringLiteral("Porta do PostgreSQL, de 1 a 65535."),
                                  QStringLiteral("porta"));
    const QCommandLineOption user({QStringLiteral("banco-usuario"), QStringLiteral("db-user")},
                                  QStringLiteral("Usuário do PostgreSQL."),
                                  QStringLiteral("usuario"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Grava os dados de demonstração."));
    // The defaults of this option and the next, 1000 patients with 10 consultations each, also let
    // a run with --demo pass the range check below.
    const QCommandLineOption patients({QStringLiteral("pacientes"), QStringLiteral("patients")},
                                      QStringLiteral("Número de pacientes gerados."),
                                      QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption consultations(
        {QStringLiteral("consultas"), QStringLiteral("consultations")},
        QStringLiteral("Consultas por paciente gerado."), QStringLiteral("M"),
        QStringLiteral("10"));
    const QCommandLineOption seed({QStringLiteral("semente"), QStringLiteral("seed")},
                                  QStringLiteral("Semente do gerador."), QStringLiteral("S"),
                                  QStringLiteral("1"));
    parser.addOptions({help, driver, name, host, port, user, demo, patients, consultations, seed});
    // parse() returns false on a bad option, where process() would print Qt's own message and
    // exit, so the wording and the exit code stay in this function.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "ntr-dbgen: %s Use --help para ver as opções.\n",
                     qPrintable(ntr::portugueseParseError(parser)));
        return 2;
    }
    // Help is answered before the values are checked, so it works without a database name.
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(ntr::portugueseHelpText(parser, QStringLiteral("ntr-dbgen"))));
        return 0;
    }

    ntr::DatabaseConfig config;
    config.driver = parser.value(driver);
    config.name = parser.value(name);
    config.host = parser.value(host);
    bool portOk = true;
    // An absent port becomes 0, which stands for the default port. A port that is given must be a
    // number from 1 to 65535, so an explicit 0 is refused and so is "abc", for which toInt()
    // clears portOk.
    config.port = parser.isSet(port) ? parser.value(port).toInt(&portOk) : 0;
    if (!portOk || (parser.isSet(port) && (config.port < 1 || config.port > 65535))) {
        std::fprintf(stderr, "ntr-dbgen: --banco-porta vai de 1 a 65535.\n");
        return 2;
    }
    config.user = parser.value(user);
    // toInt() yields 0 for text that is not a number or does not fit an int, and the lower bound
    // of 1 below then refuses it.
    const int patientCount = parser.value(patients).toInt();
    const int consultationCount = parser.value(consultations).toInt();
    if (config.name.isEmpty() || patientCount < 1 || consultationCount < 1
        || consultationCount > 1000) {
        std::fprintf(
            stderr,
            "ntr-dbgen: informe --banco-nome, --pacientes >= 1 e --consultas de 1 a 1000.\n");
        return 2;
    }
    // Only for SQLite is the name a file path, and opening an existing file would add to its
    // contents. On PostgreSQL a database that already has the NTRVERSAO table makes createSchema()
    // fail and roll back.
    if (config.driver == QLatin1String("QSQLITE") && QFileInfo::exists(config.name)) {
        std::fprintf(stderr, "ntr-dbgen: o arquivo %s já existe.\n", qPrintable(config.name));
        return 2;
    }
    try {
        // The last argument asks for a connection that can write. The handle lives inside the try
        // block, so it is gone before the application object is.
        QSqlDatabase db = ntr::openDatabase(config, QStringLiteral("dbgen"), false);
        // The tables have to exist before the generator runs, since it only writes rows.
        createSchema(db);
        DataGenerator generator(db);
        // With --demo the patient count, the consultation count and the seed play no part.
        if (parser.isSet(demo))
            generator.writeDemo();
        else
            generator.writeBulk(patientCount, consultationCount, parser.value(seed).toULongLong());
    } catch (const ntr::Error &e) {
        std::fprintf(stderr, "ntr-dbgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
