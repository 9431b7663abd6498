#pragma once

#include "platform/data/clientdataset.h"
#include "platform/ntrclient_export.h"

#include <QMap>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace ntr {

class TdtmDBGeral;

/**
 * A read-only statement on the host's shared database (dtmDBGeral), one text for SQLite and
 * PostgreSQL alike. Parameters are the names after ":" in the statement and are always bound, never
 * pasted. The result is a ClientDataSet (Query()) usable behind a DataSource.
 */
class NTRCLIENT_EXPORT TADOIBQuery
{
public:
    explicit TADOIBQuery(QString name);

    const QString &name() const;
    QStringList SQL;
    /** Declared result fields (optional); undeclared columns come as strings. */
    FieldDefs fields;

    class Param
    {
    public:
        void setAsString(const QString &value) { m_value = value; }
        const QString &asString() const { return m_value; }

    private:
        QString m_value;
    };
    /** The parameter of that name (case-insensitive); DatabaseError when the statement has none. */
    Param &ParamByName(const QString &name);

    void Open(); ///< runs the statement; DatabaseError with the database's text on failure
    void Close();
    bool active() const;

    ClientDataSet &Query();
    Field FieldByName(const QString &name);

private:
    /** The statement prepared, bound and run; inactive when any of that failed. */
    QSqlQuery run(TdtmDBGeral &module, const QString &statement) const;

    QString m_name;
    QMap<QString, Param> m_params;
    ClientDataSet m_result;
};

} // namespace ntr
