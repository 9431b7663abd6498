#pragma once

#include <QDialog>
#include <QString>

#include "platform/ntrplatform_export.h"

QT_BEGIN_NAMESPACE
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QTableView;
QT_END_NAMESPACE

namespace ntr {

class ClientDataSet;
class DataSetFilterModel;
class DataSetTableModel;

/**
 * The list dialog of the searches (TBtnPesquisa, Pesquisar_Serv, PesquisaLista): the rows of a
 * data set under a title, a filter box on top ("Filtrar:"), OK/Cancelar. PickOne: Enter or a
 * double-click picks the current row. CheckMany: a check column with "Marcar todos" and
 * "Desmarcar todos"; Space toggles the current row. Esc cancels. The filter box has the focus
 * at start; Down moves into the list.
 *
 * Run it through hostServices().execDialog; tests answer it through the accessors.
 * objectName is "ntrSearchDialog".
 */
class NTRPLATFORM_EXPORT SearchDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { PickOne, CheckMany };

    SearchDialog(ClientDataSet *dataSet,
                 const QString &title,
                 Mode mode,
                 QWidget *parent = nullptr);
    ~SearchDialog() override;

    Mode mode() const { return m_mode; }
    DataSetTableModel *model() const { return m_model; }
    DataSetFilterModel *filterModel() const { return m_filter; }
    QLineEdit *filterEdit() const { return m_filterEdit; }
    QTableView *view() const { return m_view; }
    QPushButton *markAllButton() const { return m_markAll; }
    QPushButton *unmarkAllButton() const { return m_unmarkAll; }

    /** Makes the (source) row the current row of the list. */
    void setCurrentRow(int row);
    /** Source row of the list's current row; -1 with none (or filtered out). */
    int currentRow() const;
    /** PickOne: the row picked when accepted; -1 otherwise. */
    int pickedRow() const { return m_picked; }

    void accept() override;

private:
    void filterChanged(const QString &text);

    Mode m_mode;
    DataSetTableModel *m_model;
    DataSetFilterModel *m_filter;
    QLineEdit *m_filterEdit;
    QTableView *m_view;
    QDialogButtonBox *m_buttons;
    QPushButton *m_markAll = nullptr;
    QPushButton *m_unmarkAll = nullptr;
    int m_picked = -1;
};

} // namespace ntr
