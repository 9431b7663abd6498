/*
 * Turns a comma-separated code list into check marks on a data set's rows, lets the user change
 * them in a dialog, and builds the list anew from the rows left checked. The data source, its rows
 * and the key field are checked before the dialog is built. codeList is written only in the last
 * step, so an exception or Cancel leaves it as passed.
 */
#include "platform/ui/pesquisalista.h"

#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/hostapi/hostservices.h"
#include "platform/ui/datasettablemodel.h"
#include "platform/ui/searchdialog.h"

#include <QApplication>
#include <QSet>

namespace ntr {

void PesquisaLista(DataSource *source,
                   const QString &keyField,
                   const QString &titles,
                   bool /*unused*/,
                   QString &codeList)
{
    // "Exames|Sem exames" gives the title "Exames" and the empty message "Sem exames"; without a
    // bar the whole text is the title.
    const qsizetype bar = titles.indexOf(u'|');
    const QString title = bar < 0 ? titles : titles.left(bar);
    const QString emptyMessage
        = bar < 0 ? QStringLiteral("Nenhum registro encontrado.") : titles.mid(bar + 1);
    ClientDataSet *dataSet = source ? source->dataSet() : nullptr;
    if (!dataSet)
        throw Error(QStringLiteral("A lista \"%1\" não tem origem de dados.").arg(title));
    if (!dataSet->active() || dataSet->isEmpty())
        throw UserError(emptyMessage);
    if (dataSet->fieldIndex(keyField) < 0)
        throw DataError(
            QStringLiteral("A lista \"%1\" não tem o campo chave %2.").arg(title, keyField));

    SearchDialog dialog(dataSet, title, SearchDialog::Mode::CheckMany,
                        QApplication::activeWindow());
    DataSetTableModel *model = dialog.model();
    QSet<QString> chosen;
    for (const QString &code : codeList.split(u',', Qt::SkipEmptyParts))
        chosen.insert(code.trimmed());
    // A code that matches no row checks nothing, so it is gone from codeList after OK.
    for (int row = 0; row < model->rowCount(); ++row)
        model->setChecked(row,
                          chosen.contains(model->rowValue(row, keyField).toString().trimmed()));

    if (hostServices().execDialog(dialog) != QDialog::Accepted)
        return;
    QStringList codes;
    for (int row : model->checkedRows())
        codes.append(model->rowValue(row, keyField).toString().trimmed());
    codeList = codes.join(u',');
}

} // namespace ntr
