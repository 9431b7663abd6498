/*
 * Runs a search on the server, loads its rows into the caller's data set and lets the user pick
 * one of them. The data set's cursor carries the choice back; the return value only says whether
 * one was made.
 */
#include "platform/ui/pesquisarserv.h"

#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/hostapi/hostservices.h"
#include "platform/net/serversearch.h"
#include "platform/ui/datasettablemodel.h"
#include "platform/ui/searchdialog.h"

#include <QApplication>

namespace ntr {

bool Pesquisar_Serv(DataSource *source,
                    const QString &title,
                    const QStringList &sqlLines,
                    const QString &paramText,
                    bool /*unused*/,
                    const QString &emptyMessage)
{
    ClientDataSet *dataSet = source ? source->dataSet() : nullptr;
    if (!dataSet)
        throw Error(QStringLiteral("A pesquisa \"%1\" não tem origem de dados.").arg(title));

    // This runs before the dialog opens, so Cancel does not bring back the earlier rows.
    loadServerSearch(*dataSet, sqlLines, paramText);
    if (dataSet->isEmpty())
        throw UserError(emptyMessage);

    SearchDialog dialog(dataSet, title, SearchDialog::Mode::PickOne, QApplication::activeWindow());
    // Accepting with no row picked, a negative pickedRow, counts as Cancel.
    if (hostServices().execDialog(dialog) != QDialog::Accepted || dialog.pickedRow() < 0)
        return false;
    dialog.model()->moveCursorTo(dialog.pickedRow());
    return true;
}

} // namespace ntr
