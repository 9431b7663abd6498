/*
 * Fills a flat tree with one row per report field and lets a row be dragged out as the field's
 * name. setFields rebuilds the rows from the definitions, setFilterText hides or shows them in
 * place, and mimeData reads the dragged row back. Column 0 ties these together: it is both the
 * text filtered on and the name a drop receives.
 */
#include "platform/report/designer/fieldlist.h"

#include "platform/report/designer/designercanvas.h"

#include <QHeaderView>
#include <QMimeData>

namespace ntr {

FieldList::FieldList(QWidget *parent)
    : QTreeWidget(parent)
{
    setHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Tipo"), QStringLiteral("Tamanho")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAccessibleName(QStringLiteral("Campos do relatório"));
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
}

QString FieldList::fieldTypeTitle(FieldType type)
{
    switch (type) {
    case FieldType::String:
        return QStringLiteral("Texto");
    case FieldType::FixedString:
        return QStringLiteral("Texto fixo");
    case FieldType::Integer:
        return QStringLiteral("Inteiro");
    case FieldType::Float:
        return QStringLiteral("Número");
    case FieldType::DateTime:
        return QStringLiteral("Data e hora");
    case FieldType::Blob:
        return QStringLiteral("Texto longo");
    }
    // Reached only by a value outside the cases above; the type column then stays blank.
    return QString();
}

void FieldList::setFields(const FieldDefs &fields)
{
    // Deletes the old rows. The filter text is not stored, so the new rows start visible until
    // setFilterText runs again.
    clear();
    for (const FieldDef &field : fields) {
        auto *item = new QTreeWidgetItem(this);
        item->setText(0, field.name);
        item->setText(1, fieldTypeTitle(field.type));
        // A size of 0 or less leaves the cell blank.
        item->setText(2, field.size > 0 ? QString::number(field.size) : QString());
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        if (!field.displayLabel.isEmpty() && field.displayLabel != field.name)
            item->setToolTip(0, field.displayLabel);
    }
}

void FieldList::setFilterText(const QString &text)
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = topLevelItem(i);
        // Blank text matches every name, so clearing the filter brings all rows back.
        item->setHidden(!item->text(0).contains(text.trimmed(), Qt::CaseInsensitive));
    }
}

QStringList FieldList::mimeTypes() const
{
    return {QString::fromLatin1(kFieldMimeType)};
}

QMimeData *FieldList::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    // With null data Qt starts no drag.
    if (items.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kFieldMimeType), items.first()->text(0).toUtf8());
    data->setText(items.first()->text(0));
    return data;
}

} // namespace ntr
