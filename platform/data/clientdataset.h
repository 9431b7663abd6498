#pragma once

#include "platform/data/datapacket.h"
#include "platform/data/fielddef.h"
#include "platform/ntrcore_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>

namespace ntr {

class ClientDataSet;

/**
 * A handle on one field of a data set, read and written on its current record. Reading with
 * no current record gives null. Writing a string longer than the field's size keeps its first
 * size characters (never half a surrogate pair). Errors throw DataError.
 */
class NTRCORE_EXPORT Field
{
public:
    Field(ClientDataSet *dataSet, int index);

    const FieldDef &def() const;
    const QString &name() const;
    FieldType type() const;
    int size() const;
    int index() const { return m_index; }

    bool isNull() const;
    QVariant value() const;
    void setValue(const QVariant &value);
    void clear();

    /** Text: floats as general float text, date-times as regional date-time text, blobs as UTF-8.
     */
    QString asString() const;
    void setAsString(const QString &text);
    double asFloat() const;
    void setAsFloat(double value);
    qint64 asInteger() const;
    void setAsInteger(qint64 value);
    /** A null date-time reads as the zero date-time. */
    QDateTime asDateTime() const;
    void setAsDateTime(const QDateTime &value);
    QByteArray asBytes() const;
    void setAsBytes(const QByteArray &bytes);
    /** Whether the text written last was longer than the field and kept only its start. */
    bool wasCut() const;
    /** What the field's size cut off the text written last; empty when it fitted. */
    QString cutOff() const;

private:
    ClientDataSet *m_dataSet;
    int m_index;
};

/**
 * An in-memory table: declared fields, rows, a cursor, insert/post, filters, packets and
 * saved files. Inserting places the new row before the current one; posting makes it current,
 * so rows inserted in a loop come out in reverse order.
 */
class NTRCORE_EXPORT ClientDataSet
{
public:
    enum class State { Inactive, Browse, Insert, Edit };

    explicit ClientDataSet(QString name = QString());
    ~ClientDataSet();
    ClientDataSet(const ClientDataSet &) = delete;
    ClientDataSet &operator=(const ClientDataSet &) = delete;

    const QString &name() const;

    // Structure.
    void setFieldDefs(const FieldDefs &defs);
    void addFieldDef(const FieldDef &def);
    const FieldDefs &fieldDefs() const;
    int fieldCount() const;
    /** Case-insensitive; -1 when the data set has no such field. */
    int fieldIndex(QStringView name) const;
    /** Case-insensitive; throws DataError naming the data set and the field. */
    Field fieldByName(QStringView name);
    Field field(int index);

    /** Opens the data set, empty, with its declared fields. */
    void createDataSet();
    void close();
    bool active() const;
    State state() const;
    void emptyDataSet();

    // Cursor; every count and move sees only the rows that pass the filter when filtered.
    void first();
    void next();
    void last();
    void prior();
    bool eof() const;
    bool bof() const;
    int recordCount() const;
    bool isEmpty() const;
    /** 1-based position of the current row among the visible rows; 0 with none. */
    int recNo() const;

    // Editing.
    /** Opens a new blank row before the current one (at the end when there is none). */
    void insert();
    /** Opens a new blank row after the last one. */
    void append();
    void edit();
    /** Completes the open row, which becomes the current one. */
    void post();
    /** Drops the open row, or the changes made since edit(). */
    void cancel();

    // Values of the current row.
    QVariant value(int fieldIndex) const;
    void setValue(int fieldIndex, const QVariant &value);
    /** Whether a value was cut to its field's size; row counts every row, as data() does. */
    bool wasCut(int row, int fieldIndex) const;
    /** What its field's size cut off a value; empty when it fitted. */
    QString cutOff(int row, int fieldIndex) const;

    /** Filter expression: FIELD = literal [AND FIELD = literal ...]; literals bare or quoted. */
    void setFilter(const QString &expression);
    const QString &filter() const;
    /** Switching filtering on parses the expression (DataError on a fault) and goes first. */
    void setFiltered(bool on);
    bool filtered() const;

    /**
     * Replaces the whole content with a packet and goes to the first row. With fields declared,
     * each is bound by name (case-insensitive); a missing column or an incompatible type throws
     * DataError naming the data set, the field and both types; extra columns are ignored.
     * Without declared fields, the packet's fields become the data set's.
     */
    void setData(const DataPacket &packet);
    /** Decodes the packet (DataPacket::fromJson) and assigns it. */
    void setData(const QJsonValue &packet);
    /** Every row (the filter ignored) with the declared fields. */
    DataPacket data() const;

    /** Saved data set file: {"format":"ntr-dataset","version":1,"fields":[...],"rows":[...]}. */
    void loadFromFile(const QString &path);
    void saveToFile(const QString &path) const;

private:
    friend class Field;
    struct Private;
    std::unique_ptr<Private> d;
};

/** What a list, dialog or report reads a data set through; it may change data sets. */
class DataSource
{
public:
    explicit DataSource(ClientDataSet *dataSet = nullptr)
        : m_dataSet(dataSet)
    {}
    ClientDataSet *dataSet() const { return m_dataSet; }

private:
    ClientDataSet *m_dataSet;
};

} // namespace ntr
