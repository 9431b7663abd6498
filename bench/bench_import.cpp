// A clinic's folder of 100,000 consultations (10,000 patients, with their measures, two exams,
// a diagnosis and a report each) imported into an empty SQLite database, and imported again;
// prints the time of reading and checking, of writing, and of the second import.

#include "database/clinicimport.h"
#include "database/schema.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Builds a synthetic clinic folder of semicolon-separated files, imports it into a new SQLite file
// and times the work in three laps. writeFolder creates the files through CsvWriter, whose
// destruction closes and flushes them, so the writers must be gone before anything is read. main
// then loads the folder into a ClinicImport, writes that to the database, and does both again on
// the filled database. One QElapsedTimer runs through it all, and seconds cuts it into consecutive
// laps.
class CsvWriter
{
public:
    CsvWriter(const QString &path, const char *heading)
        : m_file(path)
    {
        m_file.open(QIODevice::WriteOnly);
        m_file.write(heading);
        m_file.write("\r\n");
    }
    void line(const QByteArray &text)
    {
        m_file.write(text);
        m_file.write("\r\n");
    }

private:
    QFile m_file;
};

// The small tables use temporary writers, closed at the end of their statement. The named writers
// stay open through the loop and close on return, so the folder is complete only then.
void writeFolder(const QString &folder, int patients, int consultationsEach)
{
    const auto path = [&](const char *name) {
        return folder + QLatin1Char('/') + QLatin1String(name);
    };
    CsvWriter(path("FILIAL.csv"), "CDFILIAL;NMFILIAL").line("0001;Clínica Centro");
    CsvWriter(path("OPERADOR.csv"), "CDOPERADOR;NMOPERADOR;NRCRNNUTRICI")
        .line("NUTRI01;Ana Souza;CRN-3 1234");
    CsvWriter exams(path("EXAME.csv"), "CDEXAME;NMEXAME");
    exams.line("001;Glicemia de jejum");
    exams.line("003;Colesterol total");
    CsvWriter(path("DIAGNOSTICO.csv"), "CDDIAGNOST;NMDIAGNOST").line("D010;Sobrepeso");
    CsvWriter(path("TIPOLAUDO.csv"), "CDTIPOLAUDO;NMTIPOLAUDO").line("005;Orientação nutricional");
    CsvWriter patient(path("PACIENTE.csv"), "CDFILIAL;CDPACIENTE;NMPACIENTE;IDSEXOPACI;DTNASCPACI");
    CsvWriter consultation(path("CONSPACI.csv"),
                           "CDFILIAL;CDPACIENTE;DTCONSPACI;CDOPERADOR;NMNIASNUTR;CDALTURA;"
                           "DSALTURA;CDPESO;DSPESO;CDCINTURA;DSCINTURA;IMC;PESOID1;PESOID2;"
                           "PESOMETRO");
    CsvWriter result(path("EXAMREAL.csv"),
                     "CDFILIAL;CDPACIENTE;DTCONSPACI;CDEXAME;NRORDEM;VRRESEXA;DSRESEXA;"
                     "DSRECLASSI");
    CsvWriter diagnosis(path("DIAGPACI.csv"), "CDFILIAL;CDPACIENTE;DTCONSPACI;CDDIAGNOST;IDORDEM");
    CsvWriter report(path("LAUDPACI.csv"),
                     "CDFILIAL;CDPACIENTE;DTCONSPACI;CDTIPOLAUDO;NRSEQLAUDO;DSLAUDPACI");
    const QDate first(2020, 1, 6);
    for (int p = 1; p <= patients; ++p) {
        // Padded to 12 digits: patient 1 becomes 000000000001, the code that links his rows across
        // the files.
        const QByteArray code = QByteArray::number(p).rightJustified(12, '0');
        patient.line(
            "0001;" + code + ";Paciente " + QByteArray::number(p) + " da Silva;F;"
            + QDate(1950 + p % 50, 1 + p % 12, 1 + p % 28).toString(u"dd/MM/yyyy").toLatin1());
        for (int c = 0; c < consultationsEach; ++c) {
            // One patient's visits lie 30 days apart, so no key repeats, and p % 30 spreads the
            // patients over the days. Patient 1 comes first on 07/01/2020, then on 06/02/2020.
            const QByteArray when
                = first.addDays(c * 30 + p % 30).toString(u"dd/MM/yyyy").toLatin1() + " 09:30";
            const QByteArray key = "0001;" + code + ';' + when;
            consultation.line(key
                              + ";NUTRI01;Sobrepeso;01;1,64 m;01;78,4;02;88,0;29,1493;56,5;"
                                "67,0;Balança digital");
            result.line(key + ";001;1;98;98 mg/dL;Normal");
            result.line(key + ";003;2;212,5;212,5 mg/dL;Limítrofe");
            diagnosis.line(key + ";D010;1");
            // The text contains a semicolon, the field separator, so it is quoted to remain one
            // field.
            report.line(key + ";005;1;\"Fracionar a alimentação; beber 2 litros de água.\"");
        }
    }
}

// Returns the time since the previous call, or since the start, because it restarts the timer
// after reading it.
double seconds(QElapsedTimer &timer)
{
    const double value = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int patients = 10000;
    const int consultationsEach = 10;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("clinica"));
    QDir().mkpath(folder);
    writeFolder(folder, patients, consultationsEach);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dir.filePath(QStringLiteral("clinica.db")));
    if (!db.open())
        return 1;
    ntr::database::createSchema(db);

    QElapsedTimer timer;
    // Started only here, so making the files and the schema is not counted.
    timer.start();
    const ntr::database::ClinicImport import(folder);
    const double read = seconds(timer);
    import.writeTo(db);
    const double written = seconds(timer);
    // This lap covers reading and writing together, so it compares with read + written, not with
    // written alone.
    ntr::database::ClinicImport(folder).writeTo(db);
    const double again = seconds(timer);
    // A consultation gives five rows: itself, two results, a diagnosis and a report. That makes
    // 10000 * 51 rows plus 6 from the small tables, 510006 in all.
    std::printf("%d consultations of %d patients (%d rows in all)\n", patients * consultationsEach,
                patients, patients * (1 + consultationsEach * 5) + 6);
    std::printf("read and checked: %.2f s\nreferences checked and written: %.2f s\n"
                "first import: %.2f s\nsecond import (changes nothing): %.2f s\n",
                read, written, read + written, again);
    return 0;
}
