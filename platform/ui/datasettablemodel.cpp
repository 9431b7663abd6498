#include "platform/ui/datasettablemodel.h"

#include "platform/data/clientdataset.h"

namespace ntr {

namespace {

// Puts the cursor on the 1-based visible row recNo (first row when out of range).
void goToRecNo(ClientDataSet &dataSet, int recNo)
{
    // Row 5 takes first() and four next() calls, so the cost grows with the row number. Zero or a
    // negative number stays on the first row, and the walk stops at eof.
    dataSet.first();
    for (int i = 1; i < recNo && !dataSet.eof(); ++i)
        dataSet.next();
}

} // namespace

DataSetTableModel::DataSetTableModel(ClientDataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent)
    , m_dataSet(dataSet)
{
    reload();
}

// Clears everything first, so a null or closed data set yields an empty model. Check marks do not
// survive a reload, since row numbers may then mean other records.
void DataSetTableModel::reload()
{
    beginResetModel();
    m_fields.clear();
    m_values.clear();
    m_texts.clear();
    m_checked.clear();
    if (m_dataSet && m_dataSet->active()) {
        const FieldDefs &defs = m_dataSet->fieldDefs();
        for (int i = 0; i < defs.size(); ++i) {
            if (defs.at(i).visible)
                m_fields.append(i);
        }
        // The walk moves the shared cursor, so its position is saved here and restored after the
        // loop.
        const int wasAt = m_dataSet->recNo();
        for (m_dataSet->first(); !m_dataSet->eof(); m_dataSet->next()) {
            QVariantList values;
            // Stored values cover every field, so rowValue() can index them by data set field;
            // texts cover the visible fields only and are indexed by data column.
            for (int i = 0; i < defs.size(); ++i)
                values.append(m_dataSet->value(i));
            QStringList texts;
            for (int field : std::as_const(m_fields))
                texts.append(m_dataSet->field(field).asString());
            m_values.append(values);
            m_texts.append(texts);
        }
        goToRecNo(*m_dataSet, wasAt);
        m_checked.fill(false, m_values.size());
    }
    endResetModel();
}

// Switching shifts every data column by one, which needs a full model reset. The marks themselves
// are kept.
void DataSetTableModel::setCheckable(bool on)
{
    if (on == m_checkable)
        return;
    beginResetModel();
    m_checkable = on;
    endResetModel();
}

bool DataSetTableModel::isChecked(int row) const
{
    return row >= 0 && row < m_checked.size() && m_checked.at(row);
}

// Marks can be set while the check column is off; they are stored, but no change is signalled
// because no cell shows them.
void DataSetTableModel::setChecked(int row, bool checked)
{
    if (row < 0 || row >= m_checked.size() || m_checked.at(row) == checked)
        return;
    m_checked[row] = checked;
    if (m_checkable) {
        const QModelIndex cell = index(row, 0);
        emit dataChanged(cell, cell, {Qt::CheckStateRole});
    }
}

void DataSetTableModel::setAllChecked(bool checked)
{
    for (int row = 0; row < m_checked.size(); ++row)
        setChecked(row, checked);
}

QList<int> DataSetTableModel::checkedRows() const
{
    QList<int> rows;
    for (int row = 0; row < m_checked.size(); ++row) {
        if (m_checked.at(row))
            rows.append(row);
    }
    return rows;
}

// With visible fields 0, 2 and 3 and the check column on, column 2 becomes data column 1 and gives
// field 2; with it off, column 2 gives field 3. Columns out of range give -1, like the check
// column.
int DataSetTableModel::fieldOfColumn(int column) const
{
    const int dataColumn = m_checkable ? column - 1 : column;
    return dataColumn >= 0 && dataColumn < m_fields.size() ? m_fields.at(dataColumn) : -1;
}

// The first positive value wins: display width, then size, then a default by type. The check
// column, having no field, gets 3.
int DataSetTableModel::widthInChars(int column) const
{
    const int field = fieldOfColumn(column);
    if (field < 0)
        return 3;
    const FieldDef &def = m_dataSet->fieldDefs().at(field);
    if (def.displayWidth > 0)
        return def.displayWidth;
    if (def.size > 0)
        return def.size;
    return def.type == FieldType::DateTime ? 16 : 10;
}

// The field index comes from the live data set but the value from the last reload, so edits made
// since then do not show.
QVariant DataSetTableModel::rowValue(int row, QStringView fieldName) const
{
    if (!m_dataSet || row < 0 || row >= m_values.size())
        return QVariant();
    const int field = m_dataSet->fieldIndex(fieldName);
    return field < 0 ? QVariant() : m_values.at(row).at(field);
}

// Adds 1 because model rows count from 0 and record numbers from 1. It lands on the right record
// only while the data set keeps the row order and filter of the last reload.
void DataSetTableModel::moveCursorTo(int row) const
{
    if (m_dataSet && row >= 0 && row < m_values.size())
        goToRecNo(*m_dataSet, row + 1);
}

int DataSetTableModel::rowCount(const QModelIndex &parent) const
{
    // Cells of a table have no children, so a valid parent must report zero rows.
    return parent.isValid() ? 0 : int(m_values.size());
}

int DataSetTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_fields.size()) + (m_checkable ? 1 : 0);
}

QVariant DataSetTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_values.size())
        return QVariant();
    if (m_checkable && index.column() == 0) {
        if (role == Qt::CheckStateRole)
            return m_checked.at(index.row()) ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    }
    const int dataColumn = m_checkable ? index.column() - 1 : index.column();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_texts.at(index.row()).at(dataColumn);
    if (role == Qt::TextAlignmentRole) {
        const FieldType type = m_dataSet->fieldDefs().at(m_fields.at(dataColumn)).type;
        if (type == FieldType::Integer || type == FieldType::Float)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return QVariant();
}

bool DataSetTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_checkable || !index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    // Only Qt::Checked sets the mark; a partially checked value clears it.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int field = fieldOfColumn(section);
    if (field < 0)
        return QString();
    const FieldDef &def = m_dataSet->fieldDefs().at(field);
    return def.displayLabel.isEmpty() ? def.name : def.displayLabel;
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (m_checkable && index.isValid() && index.column() == 0)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// Canonical decomposition splits an accented letter into base letter and mark, so dropping the
// marks leaves the base: "Não" becomes "Nao", then "nao". Letters without a decomposition, such as
// "ø", stay as they are. Both sides of a comparison must be folded.
QString foldForSearch(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining
            && category != QChar::Mark_Enclosing)
            folded.append(c);
    }
    return folded.toCaseFolded();
}

DataSetFilterModel::DataSetFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{}

// The text is folded once here, without its outer spaces, rather than for each row. A text of
// spaces alone therefore accepts all rows.
void DataSetFilterModel::setSearchText(const QString &text)
{
    m_searchText = text;
    m_folded = foldForSearch(text.trimmed());
    invalidateFilter();
}

int DataSetFilterModel::sourceRow(int proxyRow) const
{
    if (proxyRow < 0 || proxyRow >= rowCount())
        return -1;
    return mapToSource(index(proxyRow, 0)).row();
}

bool DataSetFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_folded.isEmpty())
        return true;
    const QAbstractItemModel *model = sourceModel();
    for (int column = 0; column < model->columnCount(sourceParent); ++column) {
        // The search text must fit within a single column. The check column has no display text,
        // so it cannot match.
        const QString text = model->index(sourceRow, column, sourceParent).data().toString();
        if (foldForSearch(text).contains(m_folded))
            return true;
    }
    return false;
}

} // namespace ntr
