#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>

#include "platform/ntrplatform_export.h"

namespace ntr {

class ClientDataSet;

/**
 * A table model over a snapshot of a client data set: one row per visible row of the data set
 * (its filter applies), one column per visible field, headed by the field's display label.
 * Cells show the field's text (Field::asString). With checkable on, column 0 is a check column
 * for multi-select lists. The data set's cursor is left where it was; reload() reads the rows
 * again after the data set changed.
 */
class NTRPLATFORM_EXPORT DataSetTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DataSetTableModel(ClientDataSet *dataSet, QObject *parent = nullptr);

    ClientDataSet *dataSet() const { return m_dataSet; }
    void reload();

    void setCheckable(bool on);
    bool checkable() const { return m_checkable; }
    bool isChecked(int row) const;
    void setChecked(int row, bool checked);
    void setAllChecked(bool checked);
    /** Model rows checked, in row order. */
    QList<int> checkedRows() const;

    /** Field index in the data set shown in column; -1 for the check column. */
    int fieldOfColumn(int column) const;
    /** Display width of column in characters (the field's display width, else its size). */
    int widthInChars(int column) const;
    /** The stored value of fieldName (case-insensitive, visible or not) in row. */
    QVariant rowValue(int row, QStringView fieldName) const;
    /** Puts the data set's cursor on row (0-based model row). */
    void moveCursorTo(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    ClientDataSet *m_dataSet;
    bool m_checkable = false;
    QList<int> m_fields;          // data set field index of each data column
    QList<QVariantList> m_values; // stored values, every field
    QList<QStringList> m_texts;   // display texts, data columns only
    QList<bool> m_checked;
};

/** Folds text for searching: lower case, accents removed ("Conceição" -> "conceicao"). */
QString foldForSearch(const QString &text);

/**
 * Filter over a DataSetTableModel: a row passes when any data column contains the filter
 * text, compared case- and accent-insensitively. Sorting by clicking a header stays available.
 */
class NTRPLATFORM_EXPORT DataSetFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit DataSetFilterModel(QObject *parent = nullptr);
    void setSearchText(const QString &text);
    const QString &searchText() const { return m_searchText; }
    /** Source (DataSetTableModel) row of a proxy row; -1 when out of range. */
    int sourceRow(int proxyRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_searchText;
    QString m_folded;
};

} // namespace ntr
