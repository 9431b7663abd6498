#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/report/layoutquery.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

namespace ntr {

class ClientDataSet;

/**
 * A field name that keeps where one scope found it: its column in the query rows last asked
 * and its record index. A field asked for on every record is then compared by name once per
 * query's columns, not once per record. The columns it was found in are held, so while they
 * are the rows' own the index stays theirs.
 */
class NTRPLATFORM_EXPORT FieldRef
{
public:
    explicit FieldRef(QString name)
        : m_name(std::move(name))
    {}

    const QString &name() const { return m_name; }

private:
    friend class ValueScope;
    struct Column
    {
        QStringList columns;
        int index = -1;
    };
    static constexpr int kUnresolved = -2;

    /** The name's index in rows' columns, compared by name only when they are new. */
    int columnIn(const QueryRows &rows, Column &cached) const;

    QString m_name;
    Column m_bandColumn;
    Column m_rowColumn;
    int m_recordIndex = kUnresolved;
};

/**
 * Where element values come from: the row of the band's own query, then the current query
 * row, then the current report record.
 */
class NTRPLATFORM_EXPORT ValueScope
{
public:
    explicit ValueScope(ClientDataSet *records)
        : m_records(records)
    {}

    /** The query row that comes before the record; rows null: none. */
    void setRow(const QueryRows *rows, int row)
    {
        m_rows = rows;
        m_row = row;
    }
    /**
     * The row of a band's own query, searched before the query row and the record while
     * that band is laid out; rows null: none.
     */
    void setBandRow(const QueryRows *rows, int row)
    {
        m_bandRows = rows;
        m_bandRow = row;
    }

    /**
     * The field's value; nullopt when neither the row nor the records have the field, null
     * when the records have it but hold no record.
     */
    std::optional<QVariant> value(const QString &field);
    /** The same, for a field looked up again and again by this scope. */
    std::optional<QVariant> value(FieldRef &field);
    /** What the field's size cut off the current record's value; empty when it fitted. */
    QString cutOff(const QString &field);

private:
    /** The records' index of the field, -1 when a query row has it or the records do not. */
    int recordIndex(const QString &field);

    ClientDataSet *m_records;
    QHash<QString, int> m_indexCache;
    const QueryRows *m_rows = nullptr;
    int m_row = 0;
    const QueryRows *m_bandRows = nullptr;
    int m_bandRow = 0;
};

} // namespace ntr
