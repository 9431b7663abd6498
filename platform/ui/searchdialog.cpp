/*
 * Shows the rows of a data set in a table that the user can narrow by text, sort, and then pick
 * from or tick. Rows go from the data set through the table model and the filter model to the
 * view, so the view counts visible rows while currentRow, setCurrentRow and pickedRow count source
 * rows. The constructor builds and wires everything: typing runs filterChanged, key hooks add
 * keyboard moves, and OK ends in accept. A pick is stored in the dialog by accept, whereas check
 * marks are kept by the table model.
 */
#include "platform/ui/searchdialog.h"

#include "platform/ui/datasettablemodel.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>

namespace ntr {

namespace {

// Runs onKey for the key presses of a widget; onKey returns true when it handled the key.
class KeyHook : public QObject
{
public:
    // The hook becomes a child of the widget it watches, so a hook made with a bare new is freed
    // together with that widget.
    KeyHook(QWidget *widget, std::function<bool(int key)> onKey)
        : QObject(widget)
        , m_onKey(std::move(onKey))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type test comes first because the cast is valid only for key events. Returning true
        // keeps the key from the widget itself; false lets it go on as usual.
        return event->type() == QEvent::KeyPress && m_onKey(static_cast<QKeyEvent *>(event)->key());
    }

private:
    std::function<bool(int key)> m_onKey;
};

} // namespace

SearchDialog::SearchDialog(ClientDataSet *dataSet, const QString &title, Mode mode, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_model(new DataSetTableModel(dataSet, this))
    , m_filter(new DataSetFilterModel(this))
    , m_filterEdit(new QLineEdit(this))
    , m_view(new QTableView(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("ntrSearchDialog"));
    setWindowTitle(title.isEmpty() ? QStringLiteral("Pesquisa") : title);
    m_model->setCheckable(mode == Mode::CheckMany);
    m_filter->setSourceModel(m_model);

    auto *filterLabel = new QLabel(QStringLiteral("&Filtrar:"), this);
    filterLabel->setBuddy(m_filterEdit);
    m_filterEdit->setClearButtonEnabled(true);
    m_filterEdit->setPlaceholderText(QStringLiteral("Digite parte de qualquer coluna"));
    // Down or Page Down in the filter box moves into the list, so the keyboard alone can pick.
    new KeyHook(m_filterEdit, [this](int key) {
        // Every other key is passed on, so typing and editing in the box still work.
        if (key != Qt::Key_Down && key != Qt::Key_PageDown)
            return false;
        m_view->setFocus(Qt::OtherFocusReason);
        // A row that is already current stays so; the first row is taken only when there is none.
        if (!m_view->currentIndex().isValid() && m_filter->rowCount() > 0)
            m_view->setCurrentIndex(m_filter->index(0, 0));
        return true;
    });
    connect(m_filterEdit, &QLineEdit::textChanged, this, &SearchDialog::filterChanged);

    m_view->setModel(m_filter);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSortingEnabled(true);
    // Turning sorting on sorts at once by the header's sort column. Column -1 means no sort
    // column, so that first sort does not decide the starting order.
    m_view->sortByColumn(-1, Qt::AscendingOrder);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    // Home and End go to the first and the last row, as in any list; a table's own would stay
    // in the row.
    new KeyHook(m_view, [this](int key) {
        const int rows = m_filter->rowCount();
        // With no rows the key is left to the table, since rows - 1 would give no usable row.
        if ((key != Qt::Key_Home && key != Qt::Key_End) || rows == 0)
            return false;
        // Without a current cell column() is -1, which becomes column 0; otherwise the jump stays
        // in the same column.
        const int column = qMax(0, m_view->currentIndex().column());
        m_view->setCurrentIndex(m_filter->index(key == Qt::Key_Home ? 0 : rows - 1, column));
        return true;
    });
    // A column is as wide as its field's declared width, and never narrower than its heading
    // and its widest text (codes of wide digits, bold headings), up to 60 characters.
    const int charWidth = m_view->fontMetrics().averageCharWidth();
    const QAbstractItemView *contents = m_view; // QTableView hides sizeHintForColumn
    int tableWidth = 0;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        // With characters 7 pixels wide, a declared width of 10 gives 10 * 7 + 12 = 82 pixels; a
        // width of 1 counts as 3 and gives 33, and one of 200 counts as 60 and gives 432.
        const int declared = qBound(3, m_model->widthInChars(column), 60) * charWidth + 12;
        const int needed = qMax(m_view->horizontalHeader()->sectionSizeHint(column),
                                contents->sizeHintForColumn(column));
        // Only the measured width is capped here, as declared already is. With declared 82, a
        // heading needing 100 gives 100, and a text needing 900 gives 432.
        const int width = qMax(declared, qMin(needed, 60 * charWidth + 12));
        m_view->setColumnWidth(column, width);
        tableWidth += width;
    }

    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &SearchDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &SearchDialog::reject);

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(m_filterEdit);
    auto *bottomRow = new QHBoxLayout;
    if (mode == Mode::CheckMany) {
        m_markAll = new QPushButton(QStringLiteral("&Marcar todos"), this);
        m_unmarkAll = new QPushButton(QStringLiteral("&Desmarcar todos"), this);
        // Push buttons in a dialog are auto-default, so without this the mark buttons could take
        // Enter away from OK.
        m_markAll->setAutoDefault(false);
        m_unmarkAll->setAutoDefault(false);
        connect(m_markAll, &QPushButton::clicked, this, [this] { m_model->setAllChecked(true); });
        connect(m_unmarkAll, &QPushButton::clicked, this,
                [this] { m_model->setAllChecked(false); });
        bottomRow->addWidget(m_markAll);
        bottomRow->addWidget(m_unmarkAll);
        // Space toggles the current row, whatever its current column; so does a click on a
        // cell beside the check box.
        new KeyHook(m_view, [this](int key) {
            // Qt runs the filter installed last first, so this hook sees a key before the Home and
            // End hook on the same view; false hands the key on to that one.
            const int row = currentRow();
            if (key != Qt::Key_Space || row < 0)
                return false;
            m_model->setChecked(row, !m_model->isChecked(row));
            return true;
        });
        connect(m_view, &QTableView::clicked, this, [this](const QModelIndex &index) {
            // Column 0 is left out because the view toggles the check box there itself, and a
            // second toggle would undo it.
            if (index.column() != 0) {
                // The index counts visible rows: if the filter hides source rows 0 and 1, a click
                // on the first visible row must reach source row 2.
                const int row = m_filter->mapToSource(index).row();
                m_model->setChecked(row, !m_model->isChecked(row));
            }
        });
    } else {
        connect(m_view, &QTableView::doubleClicked, this, &SearchDialog::accept);
    }
    bottomRow->addStretch();
    bottomRow->addWidget(m_buttons);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(m_view);
    layout->addLayout(bottomRow);
    // Columns adding up to 182 ask for 222 and get the minimum of 360; columns adding up to 1000
    // get 900 and the table scrolls.
    resize(qBound(360, tableWidth + 40, 900), 420);

    // A row is current from the start, so OK has something to pick even if the user never enters
    // the list.
    if (m_filter->rowCount() > 0)
        m_view->setCurrentIndex(m_filter->index(0, 0));
    m_filterEdit->setFocus(Qt::OtherFocusReason);
}

// Nothing is freed by hand: models, widgets and key hooks are children of the dialog or of its
// widgets.
SearchDialog::~SearchDialog() = default;

void SearchDialog::filterChanged(const QString &text)
{
    m_filter->setSearchText(text);
    if (!m_view->currentIndex().isValid() && m_filter->rowCount() > 0)
        m_view->setCurrentIndex(m_filter->index(0, 0));
}

void SearchDialog::setCurrentRow(int row)
{
    // A row hidden by the filter has no counterpart in the view; the index is then invalid and the
    // current row stays as it was.
    const QModelIndex proxy = m_filter->mapFromSource(m_model->index(row, 0));
    if (proxy.isValid())
        m_view->setCurrentIndex(proxy);
}

int SearchDialog::currentRow() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? m_filter->mapToSource(current).row() : -1;
}

void SearchDialog::accept()
{
    // Stored as a source row, the pick does not depend on the filter or the sort order. Returning
    // early leaves the dialog open. In CheckMany m_picked stays -1 and acceptance needs no current
    // row.
    if (m_mode == Mode::PickOne) {
        m_picked = currentRow();
        if (m_picked < 0)
            return; // nothing to pick: the filter hides every row
    }
    QDialog::accept();
}

} // namespace ntr
