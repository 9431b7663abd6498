// Fills a data set with report records of the 189-field layout, writing every field, then
// reads every field back; prints the time of each phase and the resident memory it took.

#include "platform/data/clientdataset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <vector>

namespace {

using ntr::FieldDef;
using ntr::FieldType;

/** Resident memory of this process in KiB, from /proc/self/status. */
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   12345 kB" loses its six-character label and the padding, and
        // the first word left is the number. If the file or the line is missing the result is -1.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Blob and DateTime fields leave size at 0; main picks the text length for blobs itself.
void add(ntr::FieldDefs &defs, const QString &name, FieldType type, int size = 0)
{
    FieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    defs.append(def);
}

void addFamily(ntr::FieldDefs &defs, const QString &stem, int count, int size)
{
    // Numbering starts at 1: the stem DSQUANT with count 4 gives DSQUANT1 to DSQUANT4.
    for (int i = 1; i <= count; ++i)
        add(defs, stem + QString::number(i), FieldType::String, size);
}

/** The report record: names, kinds and sizes in definition order. */
ntr::FieldDefs reportRecordLayout()
{
    const auto S = FieldType::String;
    // The order matters, because main pairs each field with its sample text by position. The total
    // is 179 strings, 9 blobs and one date-time, and main refuses to run if it is not 189.
    ntr::FieldDefs defs;
    add(defs, QStringLiteral("DSDIAG"), S, 1000);
    add(defs, QStringLiteral("IDSEXOPACI"), S, 1);
    addFamily(defs, QStringLiteral("DSQUANT"), 4, 4);
    for (const char *food :
         {"LEIT", "BOVI", "SUIN", "AVE",  "PEIX", "MIUD", "OVOS", "LEGU", "HORT", "FRUT", "EMBU",
          "ENLA", "SALG", "DOCE", "BEBI", "REFR", "SUCO", "OLEO", "MARG", "MANT", "HIDR", "ANIM"})
        add(defs, QString::fromLatin1(food), S, 4);
    const std::pair<const char *, int> anthropometry[]
        = {{"DSALTURA", 5}, {"DSPUNHO", 5}, {"DSCINTURA", 5}, {"DSPESO", 6},
           {"PESOID1", 6},  {"PESOID2", 6}, {"IMC", 7}};
    for (const auto &[name, size] : anthropometry)
        add(defs, QString::fromLatin1(name), S, size);
    addFamily(defs, QStringLiteral("QUANTIDADE"), 26, 10);
    add(defs, QStringLiteral("DTNASCPACI"), S, 10);
    add(defs, QStringLiteral("CDPACIENTE"), S, 12);
    add(defs, QStringLiteral("VRRESEXA"), S, 15);
    add(defs, QStringLiteral("VRRESEXA2"), S, 15);
    addFamily(defs, QStringLiteral("DESCRICAO"), 4, 20);
    add(defs, QStringLiteral("DSRECLASSI"), S, 30);
    add(defs, QStringLiteral("DSRECLASSI2"), S, 30);
    addFamily(defs, QStringLiteral("SERVICO"), 26, 40);
    addFamily(defs, QStringLiteral("MEDIDA"), 26, 40);
    add(defs, QStringLiteral("NMEXAME"), S, 40);
    add(defs, QStringLiteral("NMEXAME2"), S, 40);
    addFamily(defs, QStringLiteral("PRODUTO"), 26, 50);
    add(defs, QStringLiteral("NMNIASNUTR"), S, 50);
    add(defs, QStringLiteral("NMPACIENTE"), S, 80);
    // The numbers jump from 6 to 11. Each one adds a short code and a blob, which makes 14 fields.
    for (int n : {1, 2, 3, 4, 5, 6, 11}) {
        add(defs, QStringLiteral("CDTIPOLAUDO%1").arg(n), S, 3);
        add(defs, QStringLiteral("DSLAUDPACI%1").arg(n), FieldType::Blob);
    }
    // Kept as text so that "01" does not lose its zero in the field names. Four suffixes with four
    // fields each make 16 fields.
    for (const char *m : {"01", "12", "13", "11"}) {
        const QString suffix = QString::fromLatin1(m);
        add(defs, QStringLiteral("CDTBMETOAVAL") + suffix, S, 2);
        add(defs, QStringLiteral("CDSEQUAVAL") + suffix, S, 2);
        add(defs, QStringLiteral("DSRESUAVAL") + suffix, S, 40);
        add(defs, QStringLiteral("DSCONTRESU") + suffix, S, 100);
    }
    add(defs, QStringLiteral("NRCRNNUTRICI"), S, 20);
    add(defs, QStringLiteral("NMOPERADOR"), S, 40);
    add(defs, QStringLiteral("TXHABIALIM"), FieldType::Blob);
    add(defs, QStringLiteral("TXINTOALIM"), FieldType::Blob);
    add(defs, QStringLiteral("DTCONSPACI"), FieldType::DateTime);
    add(defs, QStringLiteral("PESOMETRO"), S, 32);
    return defs;
}

/** Portuguese text long enough for any field; each record shifts it so rows differ. */
QString sampleText(int record, int length)
{
    // The accented letters take two bytes in UTF-8, so the byte totals come out higher than the
    // character counts.
    static const QString base = QStringLiteral(
        "Paciente refere alimentação irregular, ingestão hídrica baixa e refeições fora de hora; ");
    QString text;
    text.reserve(length + base.size());
    // The text must cover the shift as well as the length, or mid would return too little. For
    // record 3 and length 1000 it grows to at least 1003 characters, and characters 3 to 1002 are
    // returned.
    while (text.size() < length + record % 7)
        text += base;
    return text.mid(record % 7, length);
}

constexpr int recordCount = 10000;
// Blob fields have no size in the layout, so this sets how much text each one gets.
constexpr int blobLength = 300;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const ntr::FieldDefs defs = reportRecordLayout();
    // Results are comparable only for the same record shape, so a changed layout stops the run
    // before anything is measured.
    if (defs.size() != 189) {
        std::fprintf(stderr, "layout has %lld fields, not 189\n",
                     static_cast<long long>(defs.size()));
        return 1;
    }

    const long rssBefore = residentKiB();
    ntr::ClientDataSet cds(QStringLiteral("cdsRelat"));
    cds.setFieldDefs(defs);
    // Builds the data set from the definitions set just before, so it has to follow them.
    cds.createDataSet();

    // The texts are made before the clock starts, so only the data set is timed.
    constexpr int variants = 7;
    // texts[v][i] is the value of field i in variant v. Seven variants match the seven shifts
    // sampleText can make, and a record takes the variant of its number modulo 7.
    std::vector<QStringList> texts(variants);
    std::vector<qint64> variantBytes(variants, 0);
    for (int v = 0; v < variants; ++v) {
        for (const FieldDef &def : defs) {
            const int length = def.type == FieldType::Blob ? blobLength : def.size;
            // The date-time field gets an empty string only to keep the list in step with the
            // field positions; its value comes from consultas, and it adds 0 to the byte count.
            texts[v].append(def.type == FieldType::DateTime ? QString() : sampleText(v, length));
            // Summed here per variant, so the timed loop adds one number a record and does no
            // UTF-8 conversion.
            variantBytes[v] += texts[v].constLast().toUtf8().size();
        }
    }

    // So are the date-times: a local QDateTime costs a time zone lookup to make.
    const QDateTime consulta(QDate(2026, 3, 5), QTime(14, 30));
    std::vector<QDateTime> consultas;
    consultas.reserve(recordCount);
    for (int record = 0; record < recordCount; ++record)
        consultas.push_back(consulta.addDays(record));

    QElapsedTimer timer;
    timer.start();
    qint64 textBytes = 0;
    for (int record = 0; record < recordCount; ++record) {
        // Taken by reference, so the timed loop does not copy the list. Records 0, 7 and 14 all
        // use variant 0.
        const QStringList &recordTexts = texts[record % variants];
        cds.insert();
        for (int i = 0; i < defs.size(); ++i) {
            // Fields are reached by index, not by name, so no name lookup is part of the measured
            // loop.
            ntr::Field field = cds.field(i);
            if (defs.at(i).type == FieldType::DateTime)
                field.setAsDateTime(consultas[size_t(record)]);
            else
                field.setAsString(recordTexts.at(i));
        }
        cds.post();
        textBytes += variantBytes[record % variants];
    }
    // restart returns the write time and sets the clock to zero for the read phase in one step.
    const qint64 writeMs = timer.restart();
    // Taken before the read loop, so the growth reported is that of writing.
    const long rssAfter = residentKiB();

    // The sum makes use of every string read and is printed as a check: with the same layout and
    // constants it should not change between executions.
    qint64 readChars = 0;
    for (cds.first(); !cds.eof(); cds.next()) {
        for (int i = 0; i < defs.size(); ++i)
            readChars += cds.field(i).asString().size();
    }
    const qint64 readMs = timer.elapsed();

    // /proc gives KiB, hence the 1024, while the output uses MB of a million bytes. The ratio is
    // memory per byte of text: 600 MB of growth for 300 MB of text prints 2.00.
    const double rssBytes = double(rssAfter - rssBefore) * 1024.0;
    std::printf("records %d x %lld fields, %d-character blobs\n", cds.recordCount(),
                static_cast<long long>(defs.size()), blobLength);
    std::printf("write  %lld ms\nread   %lld ms (%lld characters)\ntotal  %lld ms\n",
                static_cast<long long>(writeMs), static_cast<long long>(readMs),
                static_cast<long long>(readChars), static_cast<long long>(writeMs + readMs));
    std::printf("text written %.1f MB (UTF-8), resident growth %.1f MB, ratio %.2f\n",
                double(textBytes) / 1e6, rssBytes / 1e6, rssBytes / double(textBytes));
    return 0;
}
