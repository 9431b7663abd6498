/*
 * Builds an in-memory report data set with synthetic consultations for a benchmark. The field
 * definitions are laid down first, the data set is created from them, and then records are
 * appended and posted one at a time. Filling looks fields up by name, so the names built while
 * defining and those built while filling must stay identical. Nothing depends on a clock or a
 * random source: values come from constants, the record index and a seeded word generator, so two
 * runs with the same count give the same data.
 */
#include "bench/ntr600records.h"

#include "platform/data/clientdataset.h"

#include <QStringList>

#include <utility>

namespace ntr::bench {

namespace {

/** The 189 fields of the report record, in their order. */
FieldDefs recordFields()
{
    // The append order below is the field order of the record, so moving a line changes field
    // positions even though the filling code here goes by name.
    FieldDefs defs;
    // Size defaults to 0 and is passed only for String fields; the Blob and DateTime fields leave
    // it out.
    auto add = [&defs](const QString &name, FieldType type, int size = 0) {
        FieldDef def;
        def.name = name;
        def.type = type;
        def.size = size;
        defs.append(def);
    };
    // Numbers start at 1 and carry no padding: family("DSQUANT", 4, 4) adds DSQUANT1 to DSQUANT4,
    // each of size 4.
    auto family = [&](const char *stem, int count, int size) {
        for (int i = 1; i <= count; ++i)
            add(QString::fromLatin1(stem) + QString::number(i), FieldType::String, size);
    };
    add(QStringLiteral("DSDIAG"), FieldType::String, 1000);
    add(QStringLiteral("IDSEXOPACI"), FieldType::String, 1);
    family("DSQUANT", 4, 4);
    // appendRecords repeats these 22 names in the same order; a group added or renamed here has to
    // change there too.
    for (const char *group :
         {"LEIT", "BOVI", "SUIN", "AVE",  "PEIX", "MIUD", "OVOS", "LEGU", "HORT", "FRUT", "EMBU",
          "ENLA", "SALG", "DOCE", "BEBI", "REFR", "SUCO", "OLEO", "MARG", "MANT", "HIDR", "ANIM"})
        add(QString::fromLatin1(group), FieldType::String, 4);
    // The first entry spells out std::pair because it alone fixes the element type, const char *
    // with int; the bare braces after it are converted to that type.
    for (const auto &[name, size] : {std::pair{"DSALTURA", 5},
                                     {"DSPUNHO", 5},
                                     {"DSCINTURA", 5},
                                     {"DSPESO", 6},
                                     {"PESOID1", 6},
                                     {"PESOID2", 6},
                                     {"IMC", 7}})
        add(QString::fromLatin1(name), FieldType::String, size);
    family("QUANTIDADE", 26, 10);
    for (const auto &[name, size] :
         {std::pair{"DTNASCPACI", 10}, {"CDPACIENTE", 12}, {"VRRESEXA", 15}, {"VRRESEXA2", 15}})
        add(QString::fromLatin1(name), FieldType::String, size);
    family("DESCRICAO", 4, 20);
    add(QStringLiteral("DSRECLASSI"), FieldType::String, 30);
    add(QStringLiteral("DSRECLASSI2"), FieldType::String, 30);
    // SERVICO, MEDIDA, PRODUTO and QUANTIDADE are parallel families of 26: the same number in each
    // belongs to the same meal row.
    family("SERVICO", 26, 40);
    family("MEDIDA", 26, 40);
    add(QStringLiteral("NMEXAME"), FieldType::String, 40);
    add(QStringLiteral("NMEXAME2"), FieldType::String, 40);
    family("PRODUTO", 26, 50);
    add(QStringLiteral("NMNIASNUTR"), FieldType::String, 50);
    add(QStringLiteral("NMPACIENTE"), FieldType::String, 80);
    // The numbers jump from 6 to 11, so family() cannot produce them. Each number adds a code
    // field directly followed by its Blob.
    for (int n : {1, 2, 3, 4, 5, 6, 11}) {
        add(QStringLiteral("CDTIPOLAUDO%1").arg(n), FieldType::String, 3);
        add(QStringLiteral("DSLAUDPACI%1").arg(n), FieldType::Blob);
    }
    // The suffixes are text because the leading zero of "01" is part of the field name.
    for (const char *m : {"01", "12", "13", "11"}) {
        add(QStringLiteral("CDTBMETOAVAL") + QLatin1String(m), FieldType::String, 2);
        add(QStringLiteral("CDSEQUAVAL") + QLatin1String(m), FieldType::String, 2);
        add(QStringLiteral("DSRESUAVAL") + QLatin1String(m), FieldType::String, 40);
        add(QStringLiteral("DSCONTRESU") + QLatin1String(m), FieldType::String, 100);
    }
    add(QStringLiteral("NRCRNNUTRICI"), FieldType::String, 20);
    add(QStringLiteral("NMOPERADOR"), FieldType::String, 40);
    add(QStringLiteral("TXHABIALIM"), FieldType::Blob);
    add(QStringLiteral("TXINTOALIM"), FieldType::Blob);
    add(QStringLiteral("DTCONSPACI"), FieldType::DateTime);
    add(QStringLiteral("PESOMETRO"), FieldType::String, 32);
    return defs;
}

// Joins pseudo-random vocabulary words with spaces, capitalises the first and ends with a full
// stop. The same seed gives the same words, and a longer text begins with the words of a shorter
// one. words must be at least 1, since the first word is accessed unconditionally.
QString sentence(int seed, int words)
{
    // The table has 26 entries, the modulus used when picking a word; change both together.
    static const char *vocabulary[]
        = {"paciente", "refere",  "boa",    "adesão",     "ao",        "plano",     "alimentar",
           "com",      "redução", "do",     "consumo",    "de",        "açúcares",  "e",
           "gorduras", "aumento", "frutas", "hortaliças", "orientada", "fracionar", "refeições",
           "ingerir",  "água",    "ao",     "longo",      "dia"};
    // Free texts differ from one consultation to the next, so every seed gives its own word
    // sequence (xorshift), not one of a few that the layout would meet again and again.
    quint32 state = quint32(seed) * 2654435761u + 1u;
    // Seed 0 starts from state 1. The three shifts turn it into 270369, and 270369 % 26 is 21, so
    // the text opens with "Ingerir".
    QStringList list;
    for (int i = 0; i < words; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        list.append(QString::fromUtf8(vocabulary[state % 26]));
    }
    list.first()[0] = list.first()[0].toUpper();
    return list.join(u' ') + u'.';
}

// Appends count records to a data set that already has its fields. The patient stays the same
// throughout; the consultation date, weight, foods and free texts vary with the record index r.
void appendRecords(ClientDataSet &records, int count)
{
    static const char *foods[]
        = {"Arroz integral", "Feijão carioca", "Frango grelhado", "Salada de alface e tomate",
           "Banana prata",   "Pão francês",    "Leite desnatado", "Iogurte natural",
           "Maçã",           "Ovo cozido"};
    static const char *meals[] = {"Desjejum", "Colação", "Almoço", "Lanche", "Jantar", "Ceia"};
    for (int r = 0; r < count; ++r) {
        records.append();
        // Writes to the record opened by the append() just above, so it is only meaningful before
        // post().
        auto set = [&records](const QString &name, const QString &value) {
            records.fieldByName(name).setAsString(value);
        };
        set(QStringLiteral("CDPACIENTE"), QStringLiteral("%1").arg(42, 12, 10, QLatin1Char('0')));
        set(QStringLiteral("NMPACIENTE"), QStringLiteral("Maria Aparecida da Conceição Souza"));
        set(QStringLiteral("IDSEXOPACI"), QStringLiteral("F"));
        set(QStringLiteral("DTNASCPACI"), QStringLiteral("14/05/1971"));
        // Consultations are seven days apart, so the records are in ascending date order.
        records.fieldByName(u"DTCONSPACI")
            .setAsDateTime(QDateTime(QDate(2025, 1, 6).addDays(r * 7), QTime(9, 30)));
        set(QStringLiteral("NMNIASNUTR"), QStringLiteral("Sobrepeso"));
        set(QStringLiteral("DSPESO"), QStringLiteral("%1 kg").arg(70 + r % 9));
        set(QStringLiteral("DSALTURA"), QStringLiteral("1,62"));
        set(QStringLiteral("DSPUNHO"), QStringLiteral("16 cm"));
        set(QStringLiteral("DSCINTURA"), QStringLiteral("88 cm"));
        set(QStringLiteral("PESOID1"), QStringLiteral("58,5"));
        set(QStringLiteral("PESOID2"), QStringLiteral("64,2"));
        set(QStringLiteral("IMC"), QStringLiteral("27,4"));
        set(QStringLiteral("PESOMETRO"), QStringLiteral("Balança digital"));
        // Fills 20 of the 26 rows and leaves 21 to 26 unset. Four consecutive rows share a meal:
        // rows 1 to 4 are "Desjejum", rows 17 to 20 "Jantar". Adding r shifts the foods by one per
        // record, so row 1 is "Feijão carioca" in record 0 and "Frango grelhado" in record 1.
        // Quantities cycle through 2,0, 3,0, 4,0 and 1,0.
        for (int i = 1; i <= 20; ++i) {
            set(QStringLiteral("SERVICO%1").arg(i), QString::fromUtf8(meals[(i - 1) / 4 % 6]));
            set(QStringLiteral("PRODUTO%1").arg(i), QString::fromUtf8(foods[(i + r) % 10]));
            set(QStringLiteral("MEDIDA%1").arg(i), QStringLiteral("Colher de sopa"));
            set(QStringLiteral("QUANTIDADE%1").arg(i), QStringLiteral("%1,0").arg(1 + i % 4));
        }
        // g counts the groups to vary letter and digit: group 0 gets "D 0", group 5 "S 5". As 4
        // and 7 share no factor, the pair would repeat only after 28 groups, so all 22 differ.
        int g = 0;
        for (const char *group : {"LEIT", "BOVI", "SUIN", "AVE",  "PEIX", "MIUD", "OVOS", "LEGU",
                                  "HORT", "FRUT", "EMBU", "ENLA", "SALG", "DOCE", "BEBI", "REFR",
                                  "SUCO", "OLEO", "MARG", "MANT", "HIDR", "ANIM"}) {
            set(QString::fromLatin1(group),
                QStringLiteral("%1 %2").arg(QChar(u"DSMN"[g % 4])).arg(g % 7));
            ++g;
        }
        // The letters in DSQUANT are the initials of the descriptions beside them: "Diário" goes
        // with "D 1" and "Nunca" with "N 4".
        for (int i = 1; i <= 4; ++i) {
            set(QStringLiteral("DESCRICAO%1").arg(i), QString::fromUtf8(i == 1   ? "Diário"
                                                                        : i == 2 ? "Semanal"
                                                                        : i == 3 ? "Mensal"
                                                                                 : "Nunca"));
            set(QStringLiteral("DSQUANT%1").arg(i),
                QStringLiteral("%1 %2").arg(QChar(u"DSMN"[i - 1])).arg(i));
        }
        set(QStringLiteral("NMEXAME"), QStringLiteral("Glicemia de jejum"));
        set(QStringLiteral("VRRESEXA"), QStringLiteral("98"));
        set(QStringLiteral("DSRECLASSI"), QStringLiteral("Normal"));
        set(QStringLiteral("NMEXAME2"), QStringLiteral("Colesterol total"));
        set(QStringLiteral("VRRESEXA2"), QStringLiteral("212"));
        set(QStringLiteral("DSRECLASSI2"), QStringLiteral("Limítrofe"));
        set(QStringLiteral("DSDIAG"), QStringLiteral("Sobrepeso; dislipidemia leve"));
        // t moves the seed on for each text, so the seven texts of one record use seeds r to r + 6
        // and do not open alike by construction.
        int t = 0;
        for (int n : {1, 2, 3, 4, 5, 6, 11}) {
            set(QStringLiteral("CDTIPOLAUDO%1").arg(n),
                QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')));
            // The length depends on n: 55 words for 1 and 4, 70 for 2, 5 and 11, 40 for 3 and 6.
            // That gives the layout texts of different heights.
            records.fieldByName(QStringLiteral("DSLAUDPACI%1").arg(n))
                .setAsBytes(sentence(r + t++, 40 + 15 * (n % 3)).toUtf8());
        }
        // The four methods of a record share one 12-word text, because the seed is r for each of
        // them; it changes with the next record.
        for (const char *m : {"01", "12", "13", "11"}) {
            set(QStringLiteral("CDTBMETOAVAL") + QLatin1String(m), QLatin1String(m));
            set(QStringLiteral("CDSEQUAVAL") + QLatin1String(m), QStringLiteral("01"));
            set(QStringLiteral("DSRESUAVAL") + QLatin1String(m), QStringLiteral("Adequado"));
            set(QStringLiteral("DSCONTRESU") + QLatin1String(m), sentence(r, 12));
        }
        set(QStringLiteral("NRCRNNUTRICI"), QStringLiteral("3-12345"));
        set(QStringLiteral("NMOPERADOR"), QStringLiteral("Dra. Helena Prado"));
        records.fieldByName(u"TXHABIALIM").setAsBytes(sentence(r + 3, 50).toUtf8());
        records.fieldByName(u"TXINTOALIM").setAsBytes(sentence(r + 5, 20).toUtf8());
        // Ends the record begun by append(); every field must be set before this point.
        records.post();
    }
}

} // namespace

void fillNtr600Records(ClientDataSet &records, int count)
{
    // The definitions must be in place before createDataSet(), which takes the structure from
    // them, and appending needs the created data set.
    records.setFieldDefs(recordFields());
    records.createDataSet();
    // With a count of zero or less the loop does not run, leaving the fields defined and no
    // records added.
    appendRecords(records, count);
}

} // namespace ntr::bench
