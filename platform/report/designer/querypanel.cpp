/*
 * Edits the queries of a report layout and runs the one shown, putting its rows in a table. The
 * document holds the truth: edits go to it as whole ReportQuery values, and its changed signal
 * comes back through refresh, which refills the list and then the edit fields. A row number in the
 * list is also the index into layout().queries, so the two must keep the same order. m_loading is
 * set while the panel fills its own widgets, so that their change signals are not taken for input
 * from the user.
 */
#include "platform/report/designer/querypanel.h"

#include "platform/core/errors.h"
#include "platform/hostapi/hostservices.h"
#include "platform/core/regional.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ntr {

namespace {

// Limits the table, where each cell is a separate item, and not the query: with 1200 rows the
// first 500 are shown and the status line still gives 1200.
constexpr int kShownRows = 500;

// Picks the format by the type the value arrives with, and falls back to its text. A null gives an
// empty cell, so it looks the same as an empty string.
QString cellText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return dateTimeToText(value.toDateTime());
    case QMetaType::Double:
    case QMetaType::Float:
        return floatToText(value.toDouble());
    default:
        break;
    }
    // SQLite hands date-times back as ISO text.
    const QString text = value.toString();
    // The conversion is tried on whatever text is left, numbers included; what does not parse as
    // ISO, such as "42", is shown unchanged. A date alone, such as 2024-03-01, parses too, with
    // midnight as its time.
    const QDateTime dateTime = QDateTime::fromString(text, Qt::ISODateWithMs);
    return dateTime.isValid() ? dateTimeToText(dateTime) : text;
}

} // namespace

// The document is not owned and has to outlive the panel. The widgets below are made without a
// parent and get one when their layout is set on a box or the box is added to the splitter.
QueryPanel::QueryPanel(LayoutDocument *document,
                       QSqlDatabase database,
                       BeforeGetQueryParams beforeGetQueryParams,
                       QWidget *parent)
    : QWidget(parent)
    , m_document(document)
    , m_database(std::move(database))
    , m_beforeGetQueryParams(std::move(beforeGetQueryParams))
{
    m_list = new QListWidget;
    m_list->setAccessibleName(QStringLiteral("Consultas do relatório"));
    auto *add = new QPushButton(QStringLiteral("&Nova consulta"));
    m_remove = new QPushButton(QStringLiteral("E&xcluir consulta"));
    auto *listColumn = new QVBoxLayout;
    listColumn->addWidget(m_list);
    listColumn->addWidget(add);
    listColumn->addWidget(m_remove);
    auto *listBox = new QWidget;
    listBox->setLayout(listColumn);

    m_name = new QLineEdit;
    m_sql = new QPlainTextEdit;
    m_sql->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab moves on to the next field instead of putting a tab character in the SQL.
    m_sql->setTabChangesFocus(true);
    m_sql->setPlaceholderText(QStringLiteral("SELECT ... WHERE CDPACIENTE = :P_CDPACIENTE"));
    m_parameters = new QLabel;
    m_parameters->setWordWrap(true);
    m_parameters->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_run = new QPushButton(QStringLiteral("&Executar consulta"));
    m_run->setShortcut(QKeySequence(Qt::Key_F5));
    m_run->setToolTip(QStringLiteral("Executa a consulta com os parâmetros da tela (F5)"));
    auto *editForm = new QFormLayout;
    editForm->addRow(QStringLiteral("N&ome:"), m_name);
    editForm->addRow(QStringLiteral("&SQL:"), m_sql);
    editForm->addRow(QStringLiteral("Parâmetros:"), m_parameters);
    editForm->addRow(QString(), m_run);
    auto *editBox = new QWidget;
    editBox->setLayout(editForm);

    m_results = new QTableWidget;
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->setAccessibleName(QStringLiteral("Linhas da consulta"));
    m_results->verticalHeader()->setDefaultSectionSize(20);
    m_status = new QLabel;
    m_status->setWordWrap(true);
    auto *resultColumn = new QVBoxLayout;
    resultColumn->addWidget(m_results);
    resultColumn->addWidget(m_status);
    auto *resultBox = new QWidget;
    resultBox->setLayout(resultColumn);

    auto *splitter = new QSplitter;
    splitter->addWidget(listBox);
    splitter->addWidget(editBox);
    splitter->addWidget(resultBox);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setStretchFactor(2, 3);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    connect(add, &QPushButton::clicked, this, &QueryPanel::addQuery);
    connect(m_remove, &QPushButton::clicked, this, &QueryPanel::removeQuery);
    connect(m_run, &QPushButton::clicked, this, &QueryPanel::runCurrentQuery);
    // Clearing and refilling the list in refresh also moves the current row; those moves are
    // skipped here because refresh calls showQuery itself once the list is complete.
    connect(m_list, &QListWidget::currentRowChanged, this, [this] {
        if (!m_loading)
            showQuery();
    });
    // The name is committed when editing ends, so a half-typed one is not offered to the document,
    // which may refuse it. The SQL is committed at each change, so a run, which reads the
    // document, has the text on screen.
    connect(m_name, &QLineEdit::editingFinished, this, &QueryPanel::commitName);
    connect(m_sql, &QPlainTextEdit::textChanged, this, &QueryPanel::commitSql);
    connect(m_document, &LayoutDocument::changed, this, &QueryPanel::refresh);
    refresh();
}

int QueryPanel::currentQuery() const
{
    return m_list->currentRow();
}

void QueryPanel::setCurrentQuery(int query)
{
    m_list->setCurrentRow(query);
}

QString QueryPanel::statusText() const
{
    return m_status->text();
}

void QueryPanel::refresh()
{
    const QList<ReportQuery> &queries = m_document->layout().queries;
    const int row = m_list->currentRow();
    m_loading = true;
    m_list->clear();
    for (const ReportQuery &query : queries)
        m_list->addItem(query.name);
    // Keeps the selected row where possible. With row 2 of three queries and the last one removed,
    // min(max(2, 0), 1) gives 1; a first query added to an empty list gives 0; with no queries
    // left the result is -1, no selection.
    m_list->setCurrentRow(
        std::min(std::max(row, queries.isEmpty() ? -1 : 0), int(queries.size()) - 1));
    m_loading = false;
    showQuery();
}

// Fills the edit fields from the document for the current row. Without a row it shows an empty
// query and disables the fields and the buttons that need one.
void QueryPanel::showQuery()
{
    const int row = currentQuery();
    const bool any = row >= 0;
    const ReportQuery query = any ? m_document->layout().queries.at(row) : ReportQuery{};
    m_loading = true;
    m_name->setText(query.name);
    // A keystroke can return here through commitSql and the changed signal. Setting the same text
    // again would send the cursor to the start and drop the editor's own undo history, so equal
    // text is left alone.
    if (m_sql->toPlainText() != query.sql)
        m_sql->setPlainText(query.sql);
    const QStringList names = query.parameterNames();
    m_parameters->setText(names.isEmpty() ? QStringLiteral("(nenhum)")
                                          : QLatin1Char(':') + names.join(QStringLiteral(", :")));
    m_loading = false;
    for (QWidget *w : std::initializer_list<QWidget *>{m_name, m_sql, m_run, m_remove})
        w->setEnabled(any);
}

void QueryPanel::addQuery()
{
    QString name;
    // The empty name forces a first pass. If qryConsulta1 is taken, the second pass tries
    // qryConsulta2, and the loop ends on the first name findQuery does not know.
    for (int n = 1; name.isEmpty() || m_document->layout().findQuery(name); ++n)
        name = QStringLiteral("qryConsulta%1").arg(n);
    m_document->addQuery({name, QString()});
    // Relies on refresh having put the new query in the list already, through the document's
    // changed signal.
    m_list->setCurrentRow(int(m_document->layout().queries.size()) - 1);
    m_name->setFocus();
    m_name->selectAll();
}

void QueryPanel::removeQuery()
{
    if (currentQuery() >= 0)
        m_document->removeQuery(currentQuery());
}

void QueryPanel::commitName()
{
    const int row = currentQuery();
    if (m_loading || row < 0)
        return;
    ReportQuery query = m_document->layout().queries.at(row);
    query.name = m_name->text().trimmed();
    // The change is made on a copy and offered as a whole. When it is refused with an Error,
    // showQuery puts the name held by the document back in the field.
    try {
        m_document->setQuery(row, query);
    } catch (const Error &error) {
        hostServices().showError(error.message());
        showQuery();
    }
}

void QueryPanel::commitSql()
{
    const int row = currentQuery();
    // showQuery fills the editor with setPlainText, which raises textChanged as well; the flag
    // stops that text from being written back as an edit.
    if (m_loading || row < 0)
        return;
    ReportQuery query = m_document->layout().queries.at(row);
    query.sql = m_sql->toPlainText();
    m_document->setQuery(row, query);
}

void QueryPanel::runCurrentQuery()
{
    const int row = currentQuery();
    if (row < 0)
        return;
    const ReportQuery query = m_document->layout().queries.at(row);
    // The old rows go before the run, so a query that fails does not leave the result of an
    // earlier one beside its error message.
    m_results->clear();
    m_results->setRowCount(0);
    m_results->setColumnCount(0);
    try {
        QStringList warnings;
        const QueryRows rows = runLayoutQuery(m_database, query, m_beforeGetQueryParams, warnings);
        m_results->setColumnCount(int(rows.columns.size()));
        m_results->setHorizontalHeaderLabels(rows.columns);
        const int shown = int(std::min<qsizetype>(rows.rows.size(), kShownRows));
        m_results->setRowCount(shown);
        for (int r = 0; r < shown; ++r) {
            for (int c = 0; c < rows.columns.size(); ++c)
                m_results->setItem(r, c, new QTableWidgetItem(cellText(rows.rows.at(r).value(c))));
        }
        m_results->resizeColumnsToContents();
        QString status = rows.rows.size() > shown
                             ? QStringLiteral("%1 linhas; mostrando as %2 primeiras.")
                                   .arg(rows.rows.size())
                                   .arg(shown)
                             : QStringLiteral("%1 linha(s).").arg(rows.rows.size());
        if (!warnings.isEmpty())
            status += QLatin1Char('\n') + warnings.join(QLatin1Char('\n'));
        // The empty style sheet removes the colour an earlier warning or failure left on the
        // label.
        m_status->setStyleSheet(warnings.isEmpty() ? QString() : QStringLiteral("color: #a04000;"));
        m_status->setText(status);
    } catch (const Error &error) {
        m_status->setStyleSheet(QStringLiteral("color: #c62828;"));
        m_status->setText(error.message());
        hostServices().showError(error.message());
    }
}

} // namespace ntr
