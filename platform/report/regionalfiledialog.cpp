/*
 * Puts a proxy over the file dialog's file model and widens the dialog's views so that their texts
 * fit. The proxy rewrites only the displayed text; names and the other roles pass through
 * unchanged. The dialog is parent of the proxy, and its views are looked up by object name, so one
 * that is not found is left as it is.
 */
#include "platform/report/regionalfiledialog.h"

#include "platform/core/regional.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QTreeView>

namespace ntr {

namespace {

// The columns of QFileSystemModel.
enum Column { Name, Size, Type, Modified };

/** The file system model's size, type and date columns, said the regional way. */
class RegionalFileModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Null when the source is not a QFileSystemModel; the base class then answers.
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() == Name)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QFileInfo info = files->fileInfo(source);
        switch (index.column()) {
        case Size:
            return info.isDir() ? QString() : regionalLocale().formattedDataSize(info.size());
        case Type:
            if (info.isDir())
                return QStringLiteral("Pasta");
            return info.suffix().isEmpty() ? QStringLiteral("Arquivo")
                                           : QStringLiteral("Arquivo %1").arg(info.suffix());
        case Modified:
            return regionalLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

} // namespace

void prepareFileDialog(QFileDialog &dialog)
{
    dialog.setProxyModel(new RegionalFileModel(&dialog));
    if (auto *places = dialog.findChild<QListView *>(QStringLiteral("sidebar"))) {
        places->setMinimumWidth(places->sizeHintForColumn(0) + places->frameWidth() * 2 + 8);
    }
    if (auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *headings = list->header();
        // A stretched last section would compete with Name for the spare width.
        headings->setStretchLastSection(false);
        headings->setSectionResizeMode(Name, QHeaderView::Stretch);
        for (int column : {Size, Type, Modified})
            headings->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // Each side takes the larger value: a dialog of 1000 x 400 becomes 1000 x 520.
    dialog.resize(dialog.size().expandedTo(QSize(880, 520)));
}

} // namespace ntr
