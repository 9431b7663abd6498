#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace ntr::database {

/** A column's kind as the schema declares it. */
enum class ColumnKind {
    Text,     ///< VARCHAR(n)
    DateTime, ///< TIMESTAMP
    Bytes,    ///< BYTEA: text kept as UTF-8 bytes
    Real,     ///< DOUBLE PRECISION
    Integer,  ///< INTEGER
};

struct ColumnSpec
{
    QString name;
    ColumnKind kind = ColumnKind::Text;
    int size = 0; ///< characters, Text only
    bool required = false;
};

/** Columns of a table whose values must be a key of another table. */
struct ForeignKeySpec
{
    QStringList columns;
    QString table;
    QStringList referencedColumns;
};

struct TableSpec
{
    QString name;
    QList<ColumnSpec> columns;
    QStringList primaryKey;
    QList<ForeignKeySpec> foreignKeys;

    /** The column named name (case-insensitive); null when there is none. */
    const ColumnSpec *column(const QString &name) const;
};

/** Every table of the schema with its columns and keys, in creation order. */
const QList<TableSpec> &schemaModel();

} // namespace ntr::database
