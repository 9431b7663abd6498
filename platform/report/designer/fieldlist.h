#pragma once

#include "platform/data/fielddef.h"

#include <QTreeWidget>

namespace ntr {

/**
 * The fields of the report's data source: name, kind and size, in the data set's order,
 * with a filter box's text applied. A field is dragged from here onto a band.
 */
class FieldList : public QTreeWidget
{
    Q_OBJECT

public:
    explicit FieldList(QWidget *parent = nullptr);

    void setFields(const FieldDefs &fields);
    /** Shows only fields whose name contains text (case-insensitive). */
    void setFilterText(const QString &text);

    /** "Texto", "Inteiro", ... */
    static QString fieldTypeTitle(FieldType type);

protected:
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;
};

} // namespace ntr
