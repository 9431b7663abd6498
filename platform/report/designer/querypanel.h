#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/report/designer/layoutdocument.h"
#include "platform/report/layoutquery.h"

#include <QSqlDatabase>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace ntr {

/**
 * The layout's queries: their names, SQL and the parameters the SQL names (":P_CDFILIAL").
 * "Executar consulta" raises BeforeGetQueryParams, so the screen binds its criteria, runs
 * the query on the host's database with bound values and shows the rows; parameters left
 * without a value are named (they ran as null).
 */
class NTRPLATFORM_EXPORT QueryPanel : public QWidget
{
    Q_OBJECT

public:
    QueryPanel(LayoutDocument *document,
               QSqlDatabase database,
               BeforeGetQueryParams beforeGetQueryParams,
               QWidget *parent = nullptr);

    /** Runs the query shown; failures are shown by the host and in the status line. */
    void runCurrentQuery();
    int currentQuery() const;
    void setCurrentQuery(int query);

    QTableWidget *results() const { return m_results; }
    QString statusText() const;

private:
    void refresh();
    void showQuery();
    void addQuery();
    void removeQuery();
    void commitName();
    void commitSql();

    LayoutDocument *m_document;
    QSqlDatabase m_database;
    BeforeGetQueryParams m_beforeGetQueryParams;
    bool m_loading = false;

    QListWidget *m_list;
    QLineEdit *m_name;
    QPlainTextEdit *m_sql;
    QLabel *m_parameters;
    QPushButton *m_run;
    QPushButton *m_remove;
    QTableWidget *m_results;
    QLabel *m_status;
};

} // namespace ntr
