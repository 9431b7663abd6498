/*
 * Copies a consultation's data sets into the current record of cdsRelat, one function per section
 * of the sheet. Lists of rows become numbered or suffixed fields, or one joined text, because the
 * whole consultation goes into a single record. The functions neither append nor post that record,
 * so the caller must have it ready for writing. The report texts and evaluation results are picked
 * by filtering their data set, and the filter is switched off again once the section is written.
 */
#include "ntr60000/record/clinicalsections.h"

#include "ntr60000/record/recordvalues.h"

#include "platform/hostapi/hostservices.h"

#include <QList>
#include <QString>

namespace ntr60000 {

using namespace Qt::StringLiterals;

namespace {

/** A filter expression and the suffix of the record fields its first row fills. */
struct Selection
{
    QString filter;
    QString suffix;
};

// The expressions stay as the stored layouts' documentation gives them, blanks included; the
// data set compares the codes as text.
const QList<Selection> &reportTypeSelections()
{
    // The suffix is the type code without its leading zeros: 011 fills CDTIPOLAUDO11 and
    // DSLAUDPACI11. The zeros must stay in the expressions, since the codes are compared as text.
    static const QList<Selection> table{
        {u"CDTIPOLAUDO = 001"_s, u"1"_s},  {u"CDTIPOLAUDO = 002"_s, u"2"_s},
        {u"CDTIPOLAUDO = 003"_s, u"3"_s},  {u"CDTIPOLAUDO = 004"_s, u"4"_s},
        {u"CDTIPOLAUDO = 005"_s, u"5"_s},  {u"CDTIPOLAUDO = 006"_s, u"6"_s},
        {u"CDTIPOLAUDO = 011"_s, u"11"_s},
    };
    return table;
}

const QList<Selection> &evaluationSelections()
{
    // Here the suffix keeps the method code's leading zero, as in DSRESUAVAL01. Method 11 has no
    // sequence condition, so its first row is taken whatever its CDSEQUAVAL.
    static const QList<Selection> table{
        {u"CDTBMETOAVAL = 01 AND CDSEQUAVAL = 02"_s, u"01"_s},
        {u"CDTBMETOAVAL = 12 AND CDSEQUAVAL = 02"_s, u"12"_s},
        {u"CDTBMETOAVAL =  13 AND CDSEQUAVAL = 02"_s, u"13"_s},
        {u"CDTBMETOAVAL = 11"_s, u"11"_s},
    };
    return table;
}

/** Filters packet by expression; true when a row passes, the first of them then current. */
bool selectFirst(ntr::ClientDataSet &packet, const QString &expression)
{
    // The filter is off while its expression changes and is left on at return, even when no row
    // passes. The caller must therefore switch it off after its last selection.
    packet.setFiltered(false);
    packet.setFilter(expression);
    packet.setFiltered(true);
    return !packet.isEmpty();
}

void copyText(ntr::ClientDataSet &from,
              const QString &column,
              ntr::ClientDataSet &cdsRelat,
              const QString &field)
{
    cdsRelat.fieldByName(field).setAsString(textValue(from.fieldByName(column)));
}

void copyBlob(ntr::ClientDataSet &from,
              const QString &column,
              ntr::ClientDataSet &cdsRelat,
              const QString &field)
{
    cdsRelat.fieldByName(field).setAsBytes(blobBytes(from.fieldByName(column)));
}

enum class Conversion { Text, DateTimeText, DateTime, FloatText };

/** A consultation column and how it reaches the record field of the same name. */
struct IdentityStep
{
    // Names both the column read from cdsDados and the field written in cdsRelat, so the two must
    // be spelled alike.
    QString name;
    Conversion conversion;
};

} // namespace

void writeExams(ntr::ClientDataSet &cdsExamReal, ntr::ClientDataSet &cdsRelat)
{
    cdsExamReal.first();
    // The first exam's fields have no suffix and the next ones count from 2: three rows fill
    // VRRESEXA, VRRESEXA2 and VRRESEXA3. Rows beyond examResultCount are left out, and with fewer
    // rows the remaining fields are not touched.
    for (int i = 1; !cdsExamReal.eof() && i <= examResultCount; ++i) {
        const QString suffix = i == 1 ? QString() : QString::number(i);
        cdsRelat.fieldByName(u"VRRESEXA"_s + suffix)
            .setAsString(floatText(cdsExamReal.fieldByName(u"VRRESEXA")));
        copyText(cdsExamReal, u"NMEXAME"_s, cdsRelat, u"NMEXAME"_s + suffix);
        copyText(cdsExamReal, u"DSRECLASSI"_s, cdsRelat, u"DSRECLASSI"_s + suffix);
        cdsExamReal.next();
    }
}

void writeDiagnoses(ntr::ClientDataSet &cdsDiagPaciAnamnese, ntr::ClientDataSet &cdsRelat)
{
    ntr::Field dsDiag = cdsRelat.fieldByName(u"DSDIAG");
    // Names are joined in row order, so "A" and "B" give "A; B". The text is added to what DSDIAG
    // already holds, so a second call on the same record would repeat the names.
    for (cdsDiagPaciAnamnese.first(); !cdsDiagPaciAnamnese.eof(); cdsDiagPaciAnamnese.next()) {
        // Re-read what the field kept, so a full field no longer grows.
        const QString current = textValue(dsDiag);
        const QString name = textValue(cdsDiagPaciAnamnese.fieldByName(u"NMDIAGNOST"));
        dsDiag.setAsString(ntr::EmptyString(current) ? name : current + u"; "_s + name);
    }
}

void writeReportTexts(ntr::ClientDataSet &cdsLaudo, ntr::ClientDataSet &cdsRelat)
{
    // Each pass replaces the previous filter. A type without a row leaves its two fields as they
    // were, and of several rows of one type only the first is used.
    for (const Selection &selection : reportTypeSelections()) {
        if (!selectFirst(cdsLaudo, selection.filter))
            continue;
        copyText(cdsLaudo, u"CDTIPOLAUDO"_s, cdsRelat, u"CDTIPOLAUDO"_s + selection.suffix);
        copyBlob(cdsLaudo, u"DSLAUDPACI"_s, cdsRelat, u"DSLAUDPACI"_s + selection.suffix);
    }
    // Makes all rows visible again to later readers; otherwise they would see only those of the
    // last type, 011.
    cdsLaudo.setFiltered(false);
}

void writeEvaluationResults(ntr::ClientDataSet &cdsResuAval, ntr::ClientDataSet &cdsRelat)
{
    for (const Selection &selection : evaluationSelections()) {
        if (!selectFirst(cdsResuAval, selection.filter))
            continue;
        // The code and sequence are copied along with the texts; a row of method 12 with sequence
        // 02 fills CDTBMETOAVAL12, CDSEQUAVAL12, DSRESUAVAL12 and DSCONTRESU12.
        for (const QString &column :
             {u"CDTBMETOAVAL"_s, u"CDSEQUAVAL"_s, u"DSRESUAVAL"_s, u"DSCONTRESU"_s})
            copyText(cdsResuAval, column, cdsRelat, column + selection.suffix);
    }
    cdsResuAval.setFiltered(false);
}

void writeProfessional(ntr::ClientDataSet &cdsNutricio, ntr::ClientDataSet &cdsRelat)
{
    // Reads the row the data set stands on, without moving to the first.
    copyText(cdsNutricio, u"NRCRNNUTRICI"_s, cdsRelat, u"NRCRNNUTRICI"_s);
    copyText(cdsNutricio, u"NMOPERADOR"_s, cdsRelat, u"NMOPERADOR"_s);
}

void writeHabitsAndIntolerances(ntr::ClientDataSet &cdsHabito,
                                ntr::ClientDataSet &cdsInto,
                                ntr::ClientDataSet &cdsRelat)
{
    // Both columns are copied as bytes, not through the text conversion.
    copyBlob(cdsHabito, u"TXHABIALIM"_s, cdsRelat, u"TXHABIALIM"_s);
    copyBlob(cdsInto, u"TXINTOALIM"_s, cdsRelat, u"TXINTOALIM"_s);
}

void writeIdentityAndAnthropometry(ntr::ClientDataSet &cdsDados, ntr::ClientDataSet &cdsRelat)
{
    // In this order; the record fields cut every text to their sizes.
    static const QList<IdentityStep> steps{
        {u"NMPACIENTE"_s, Conversion::Text},         {u"CDPACIENTE"_s, Conversion::Text},
        {u"DTNASCPACI"_s, Conversion::DateTimeText}, {u"DTCONSPACI"_s, Conversion::DateTime},
        {u"IDSEXOPACI"_s, Conversion::Text},         {u"DSPESO"_s, Conversion::Text},
        {u"DSALTURA"_s, Conversion::Text},           {u"DSPUNHO"_s, Conversion::Text},
        {u"PESOID1"_s, Conversion::FloatText},       {u"PESOID2"_s, Conversion::FloatText},
        {u"PESOMETRO"_s, Conversion::Text},          {u"IMC"_s, Conversion::FloatText},
        {u"DSCINTURA"_s, Conversion::Text},          {u"NMNIASNUTR"_s, Conversion::Text},
    };
    for (const IdentityStep &step : steps) {
        const ntr::Field source = cdsDados.fieldByName(step.name);
        ntr::Field target = cdsRelat.fieldByName(step.name);
        // There is no default branch, so a new Conversion value needs its own case here or its
        // field stays unwritten.
        switch (step.conversion) {
        case Conversion::Text:
            target.setAsString(textValue(source));
            break;
        case Conversion::DateTimeText:
            // The birth date is stored as text, while the consultation date below stays a date
            // value in the record.
            target.setAsString(dateTimeText(source));
            break;
        case Conversion::DateTime:
            target.setAsDateTime(dateTimeOrZero(source));
            break;
        case Conversion::FloatText:
            target.setAsString(floatText(source));
            break;
        }
    }
}

} // namespace ntr60000
