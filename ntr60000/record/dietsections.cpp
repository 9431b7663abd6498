/*
 * Fills the numbered and named diet fields of the open record from three packets, each walked from
 * its first row. Plan items and frequency descriptions are placed by row position and stop at a
 * fixed count, while food frequencies are placed by sub-group code, so their row order matters
 * only when a code repeats. Null columns become empty texts before they are written.
 */
#include "ntr60000/record/dietsections.h"

#include "ntr60000/record/recordvalues.h"
#include "ntr60000/record/reportrecordlayout.h"

#include "platform/core/regional.h"

#include <QHash>

#include <optional>

namespace ntr60000 {

using namespace Qt::StringLiterals;

namespace {

/** The item that carries its service name whatever the item before it. */
constexpr int itemAlwaysNamed = 14;

// Keeps a missing quantity apart from a real 0 when it is passed to formatFloat, which a plain
// double could not do.
std::optional<double> optionalFloat(const ntr::Field &column)
{
    if (column.isNull())
        return std::nullopt;
    return column.asFloat();
}

} // namespace

void writeDietPlan(ntr::ClientDataSet &cdsInquerito,
                   ntr::ClientDataSet &cdsRelat,
                   QString &stUltServico)
{
    stUltServico.clear();
    cdsInquerito.first();
    for (int item = 1; !cdsInquerito.eof() && item <= dietPlanItemCount; ++item) {
        const QString service = textValue(cdsInquerito.fieldByName(u"NMSERVICO"));
        // Services A, A, B at items 1 to 3 are written as A, empty, B; at item 14 the name is
        // written even if item 13 had the same one.
        const bool named = item == itemAlwaysNamed || service != stUltServico;
        cdsRelat.fieldByName(familyFieldName(u"SERVICO"_s, item))
            .setAsString(named ? service : QString());
        // Stores the real name, not the blank that may have been written, and only after the
        // comparison; otherwise the third item of a run would be named again.
        stUltServico = service;
        cdsRelat.fieldByName(familyFieldName(u"PRODUTO"_s, item))
            .setAsString(textValue(cdsInquerito.fieldByName(u"NMPRODUTO")));
        cdsRelat.fieldByName(familyFieldName(u"MEDIDA"_s, item))
            .setAsString(textValue(cdsInquerito.fieldByName(u"NMMEDICASE")));
        cdsRelat.fieldByName(familyFieldName(u"QUANTIDADE"_s, item))
            .setAsString(ntr::formatFloat(
                u"#,##0.0"_s, optionalFloat(cdsInquerito.fieldByName(u"QTALIMMEDCAS"))));
        cdsInquerito.next();
    }
}

QString foodSubGroupField(const QString &code)
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> byCode;
        const QStringList &fields = foodSubGroupFieldNames();
        // Codes come from list positions: k = 3 gives "0000000003" and the third field name.
        // Reordering foodSubGroupFieldNames would therefore send values to other fields.
        for (int k = 1; k <= fields.size(); ++k)
            byCode.insert(QString::number(k).rightJustified(10, u'0'), fields.at(k - 1));
        return byCode;
    }();
    return table.value(code);
}

void writeFoodFrequency(ntr::ClientDataSet &cdsFrequencia, ntr::ClientDataSet &cdsRelat)
{
    for (cdsFrequencia.first(); !cdsFrequencia.eof(); cdsFrequencia.next()) {
        const QString field
            = foodSubGroupField(textValue(cdsFrequencia.fieldByName(u"CDSUBGRPROD")));
        // An empty name marks a code outside the table, so the row is passed over without a field
        // lookup.
        if (!field.isEmpty())
            cdsRelat.fieldByName(field).setAsString(frequencyValue(cdsFrequencia));
    }
}

void writeFrequencyDescriptions(ntr::ClientDataSet &cdsDescFreq, ntr::ClientDataSet &cdsRelat)
{
    cdsDescFreq.first();
    for (int i = 1; !cdsDescFreq.eof() && i <= frequencyDescriptionCount; ++i) {
        cdsRelat.fieldByName(familyFieldName(u"DESCRICAO"_s, i))
            .setAsString(textValue(cdsDescFreq.fieldByName(u"DSCONSALIM")));
        cdsRelat.fieldByName(familyFieldName(u"DSQUANT"_s, i))
            .setAsString(frequencyValue(cdsDescFreq));
        cdsDescFreq.next();
    }
}

} // namespace ntr60000
