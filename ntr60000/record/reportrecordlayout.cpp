/*
 * Expands a compact table into the field definitions of the report record and declares them on a
 * data set. buildLayout() holds the table, in record order, and joins stems with suffixes;
 * reportRecordFieldDefs() runs it once and returns copies of the result, which
 * createReportRecordSet() applies. The food names come from foodSubGroupFieldNames(), so the
 * layout and its users share one list.
 */
#include "ntr60000/record/reportrecordlayout.h"

namespace ntr60000 {

using namespace Qt::StringLiterals;

using ntr::FieldType;

namespace {

struct Member
{
    QString stem;
    FieldType type;
    // Zero for the blob and date-time members, which declare no length.
    int size;
    int displayWidth = 0;
};

/**
 * One line of the layout: its members repeat for every suffix, suffix by suffix, so a single
 * field, a numbered family and the interleaved report and evaluation groups all read alike.
 */
struct Line
{
    QList<Member> members;
    QStringList suffixes;
};

// Both ends are included: numbers(1, 4) gives "1", "2", "3", "4". There is no zero padding, so the
// evaluation suffix "01" is written out in the table. A first above last gives an empty list.
QStringList numbers(int first, int last)
{
    QStringList list;
    for (int n = first; n <= last; ++n)
        list << QString::number(n);
    return list;
}

// One suffix that adds nothing to the stem. An empty list would not do: the suffix loop would then
// run zero times and the field would vanish from the record.
const QStringList single{QString()};

ntr::FieldDefs buildLayout()
{
    constexpr auto S = FieldType::String;
    constexpr auto B = FieldType::Blob;
    QList<Line> lines{
        {{{u"DSDIAG"_s, S, 1000}}, single},
        {{{u"IDSEXOPACI"_s, S, 1}}, single},
        {{{u"DSQUANT"_s, S, 4}}, numbers(1, 4)},
    };
    // The food names become members of a single line, so they follow DSQUANT4 in list order.
    Line foodSubGroups{{}, single};
    for (const QString &name : foodSubGroupFieldNames())
        foodSubGroups.members.append({name, S, 4});
    lines.append(foodSubGroups);
    // The lines above yield 28 fields and these yield 161, which makes the 189 of the record.
    lines += QList<Line>{
        {{{u"DSALTURA"_s, S, 5}}, single},
        {{{u"DSPUNHO"_s, S, 5}}, single},
        {{{u"DSCINTURA"_s, S, 5}}, single},
        {{{u"DSPESO"_s, S, 6}}, single},
        {{{u"PESOID1"_s, S, 6}}, single},
        {{{u"PESOID2"_s, S, 6}}, single},
        {{{u"IMC"_s, S, 7}}, single},
        {{{u"QUANTIDADE"_s, S, 10}}, numbers(1, 26)},
        {{{u"DTNASCPACI"_s, S, 10}}, single},
        {{{u"CDPACIENTE"_s, S, 12}}, single},
        {{{u"VRRESEXA"_s, S, 15}}, single},
        {{{u"VRRESEXA2"_s, S, 15}}, single},
        {{{u"DESCRICAO"_s, S, 20}}, numbers(1, 4)},
        {{{u"DSRECLASSI"_s, S, 30}}, single},
        {{{u"DSRECLASSI2"_s, S, 30}}, single},
        {{{u"SERVICO"_s, S, 40}}, numbers(1, 26)},
        {{{u"MEDIDA"_s, S, 40}}, numbers(1, 26)},
        {{{u"NMEXAME"_s, S, 40}}, single},
        {{{u"NMEXAME2"_s, S, 40}}, single},
        {{{u"PRODUTO"_s, S, 50}}, numbers(1, 26)},
        {{{u"NMNIASNUTR"_s, S, 50}}, single},
        {{{u"NMPACIENTE"_s, S, 80}}, single},
        // Only the first report text carries a display width of its own.
        {{{u"CDTIPOLAUDO"_s, S, 3, 3}, {u"DSLAUDPACI"_s, B, 0, 10}}, {u"1"_s}},
        {{{u"CDTIPOLAUDO"_s, S, 3, 3}, {u"DSLAUDPACI"_s, B, 0}}, numbers(2, 6) << u"11"_s},
        {{{u"CDTBMETOAVAL"_s, S, 2},
          {u"CDSEQUAVAL"_s, S, 2},
          {u"DSRESUAVAL"_s, S, 40},
          {u"DSCONTRESU"_s, S, 100}},
         {u"01"_s, u"12"_s, u"13"_s, u"11"_s}},
        {{{u"NRCRNNUTRICI"_s, S, 20}}, single},
        {{{u"NMOPERADOR"_s, S, 40}}, single},
        {{{u"TXHABIALIM"_s, B, 0}}, single},
        {{{u"TXINTOALIM"_s, B, 0}}, single},
        {{{u"DTCONSPACI"_s, FieldType::DateTime, 0}}, single},
        {{{u"PESOMETRO"_s, S, 32}}, single},
    };

    ntr::FieldDefs defs;
    for (const Line &line : lines) {
        // Suffixes must be the outer loop to keep groups together: CDTBMETOAVAL01, CDSEQUAVAL01,
        // DSRESUAVAL01 and DSCONTRESU01 come before CDTBMETOAVAL12. Swapping the loops would
        // change the definition order.
        for (const QString &suffix : line.suffixes) {
            for (const Member &member : line.members) {
                ntr::FieldDef def;
                def.name = member.stem + suffix;
                def.type = member.type;
                def.size = member.size;
                def.displayWidth = member.displayWidth;
                defs.append(def);
            }
        }
    }
    return defs;
}

} // namespace

const QStringList &foodSubGroupFieldNames()
{
    static const QStringList names{u"LEIT"_s, u"BOVI"_s, u"SUIN"_s, u"AVE"_s,  u"PEIX"_s, u"MIUD"_s,
                                   u"OVOS"_s, u"LEGU"_s, u"HORT"_s, u"FRUT"_s, u"EMBU"_s, u"ENLA"_s,
                                   u"SALG"_s, u"DOCE"_s, u"BEBI"_s, u"REFR"_s, u"SUCO"_s, u"OLEO"_s,
                                   u"MARG"_s, u"MANT"_s, u"HIDR"_s, u"ANIM"_s};
    return names;
}

ntr::FieldDefs reportRecordFieldDefs()
{
    // Built on the first call. That call must not come from another source file's static
    // initialiser, where the constant "single" may not be constructed yet.
    static const ntr::FieldDefs defs = buildLayout();
    return defs;
}

void createReportRecordSet(ntr::ClientDataSet &cdsRelat)
{
    // Closed first so that a set already in use can be declared afresh; the definitions must be in
    // place before createDataSet() builds from them.
    cdsRelat.close();
    cdsRelat.setFieldDefs(reportRecordFieldDefs());
    cdsRelat.createDataSet();
}

QString familyFieldName(const QString &stem, int number)
{
    // Gives SERVICO7 for "SERVICO" and 7, the same form numbers() produces. It cannot name the
    // first evaluation group, since 1 gives "1" and not "01".
    return stem + QString::number(number);
}

} // namespace ntr60000
