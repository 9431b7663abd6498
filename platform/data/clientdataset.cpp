/*
 * Implements an in-memory table with a cursor, one open row at a time and an optional filter.
 * Posted rows are stored packed; insert, append and edit work on a separate buffer, which post()
 * packs back into the table and cancel() drops. Cursor moves call post() first, so leaving a row
 * completes it. Field handles hold only a position and go through the data set for their values.
 * Packets and files replace the whole content through setData, which converts all rows before it
 * touches the old ones.
 */
#include "platform/data/clientdataset.h"

#include "platform/core/atomicfile.h"
#include "platform/core/errors.h"
#include "platform/data/datapacket_p.h"
#include "platform/data/fieldnameindex_p.h"
#include "platform/data/fieldvalue_p.h"
#include "platform/data/filterexpression_p.h"
#include "platform/data/packedrow_p.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <deque>

namespace ntr {

using internal::PackedRow;

namespace {

const QString fileFormat = QStringLiteral("ntr-dataset");
constexpr int fileVersion = 1;

/** A packet column may fill a declared field of the same kind, or a wider kind. */
bool compatible(FieldType declared, FieldType column)
{
    const auto isString = [](FieldType t) {
        return t == FieldType::String || t == FieldType::FixedString;
    };
    // The two string types fill each other. An Integer column may fill a Float field, but a Float
    // column may not fill an Integer one.
    if (isString(declared))
        return isString(column);
    if (declared == FieldType::Float)
        return column == FieldType::Float || column == FieldType::Integer;
    return declared == column;
}

// A filter condition with its field name already resolved to a position, so that testing a row
// needs no name lookup. It must be bound again whenever the fields change.
struct BoundTerm
{
    int field;
    QString literal;
};

} // namespace

struct ClientDataSet::Private
{
    QString name;
    FieldDefs defs;
    internal::FieldNameIndex names; // over defs: rebuilt with them
    bool fieldsFromPacket = false;  // the fields came with the last packet, not declared
    bool active = false;
    State state = State::Inactive;

    std::deque<PackedRow> rows; // cheap to grow at the front, where insert() puts rows
    // An index into rows that counts hidden rows too; -1 when there is no current record.
    qsizetype current = -1;
    // eof and bof are flags of their own, not positions: a move that finds no further row sets one
    // and leaves current where it was.
    bool eof = true;
    bool bof = true;

    // Holds one value per field while a row is open and is empty otherwise.
    QVariantList buffer; // the row open by insert, append or edit
    // Where post() will put the new row, chosen when the row is opened; only used in the Insert
    // state.
    qsizetype insertAt = 0;
    // The fields whose text was cut to the field's size, with what was cut off: per row, beside
    // rows, and of the open row. An export must not take the first digits of a number for the
    // number.
    std::deque<QMap<int, QString>> cutFields;
    QMap<int, QString> bufferCuts;

    QString filterText;
    bool filtered = false;
    QList<BoundTerm> filterTerms;

    QString label() const { return internal::dataSetLabel(name); }

    [[noreturn]] void fail(const QString &what) const
    {
        throw DataError(QStringLiteral("%1: %2").arg(label(), what));
    }

    void checkActive() const
    {
        if (!active)
            fail(QStringLiteral("o conjunto de dados está fechado."));
    }

    void checkIndex(int index) const
    {
        if (index < 0 || index >= defs.size())
            fail(QStringLiteral("não há campo na posição %1.").arg(index));
    }

    bool editing() const { return state == State::Insert || state == State::Edit; }

    /** Notes what the write of a field cut off its text; empty: nothing. */
    void markCut(int index, const QString &cutOff)
    {
        if (cutOff.isEmpty())
            bufferCuts.remove(index);
        else
            bufferCuts.insert(index, cutOff);
    }

    // An open row hides the current one: during an insert this reads the new values, not those of
    // the row under the cursor.
    QVariant storedValue(int index) const
    {
        if (editing())
            return buffer.at(index);
        if (current < 0)
            return QVariant();
        return rows[current].value(index, defs.at(index).type);
    }

    bool isString(int index) const
    {
        const FieldType type = defs.at(index).type;
        return type == FieldType::String || type == FieldType::FixedString;
    }

    void checkEditing(int index) const
    {
        if (!editing())
            fail(QStringLiteral("o registro não está em edição para gravar o campo %1.")
                     .arg(defs.at(index).name));
    }

    // The terms are joined by AND and compared as exact, case-sensitive text. With filtering on
    // but no terms, every row passes.
    bool visible(qsizetype row) const
    {
        if (!filtered)
            return true;
        for (const BoundTerm &term : filterTerms) {
            if (rows[row].text(term.field, defs.at(term.field).type) != term.literal)
                return false;
        }
        return true;
    }

    // Tests the starting row itself before stepping, so callers that want to move pass current + 1
    // or current - 1. A start outside the table gives -1, which is how the ends are detected.
    qsizetype visibleFrom(qsizetype row, int step) const
    {
        for (; row >= 0 && row < qsizetype(rows.size()); row += step) {
            if (visible(row))
                return row;
        }
        return -1;
    }

    void goFirst()
    {
        current = visibleFrom(0, 1);
        bof = true;
        eof = current < 0;
    }

    /** Binds the filter expression to the fields; only while filtering is on. */
    void bindFilter()
    {
        // Terms are cleared before parsing, so a fault leaves the list empty or partly filled.
        // setFilter and setFiltered therefore bind again after restoring the old setting.
        filterTerms.clear();
        if (!filtered)
            return;
        for (const internal::FilterTerm &term : internal::parseFilterExpression(filterText)) {
            const int index = indexOf(term.fieldName);
            if (index < 0)
                fail(QStringLiteral("o filtro cita o campo %1, que não existe.")
                         .arg(term.fieldName));
            filterTerms.append({index, term.literal});
        }
    }

    int indexOf(QStringView fieldName) const { return names.indexOf(defs, fieldName); }

    void setDefs(FieldDefs fields)
    {
        defs = std::move(fields);
        names.rebuild(defs);
    }

    void checkRequired() const
    {
        for (int i = 0; i < defs.size(); ++i) {
            // Only null counts as missing: an empty text written with setAsString is a valid value
            // and passes.
            if (defs.at(i).required && !buffer.at(i).isValid())
                fail(QStringLiteral("o campo %1 é obrigatório.").arg(defs.at(i).name));
        }
    }

    // rows and cutFields run in parallel and must be cleared together. An open row is lost as
    // well; active and state are left for the caller to set.
    void clearRows()
    {
        rows.clear();
        cutFields.clear();
        bufferCuts.clear();
        buffer.clear();
        current = -1;
        eof = bof = true;
    }
};

// Field ---------------------------------------------------------------------------------------

Field::Field(ClientDataSet *dataSet, int index)
    : m_dataSet(dataSet)
    , m_index(index)
{
    // The position is checked here, and def() then uses it unchecked. The handle owns nothing: the
    // data set must outlive it, and after the fields are redefined it means whatever field now has
    // that position.
    m_dataSet->d->checkIndex(index);
}

const FieldDef &Field::def() const
{
    return m_dataSet->d->defs.at(m_index);
}

const QString &Field::name() const
{
    return def().name;
}

FieldType Field::type() const
{
    return def().type;
}

int Field::size() const
{
    return def().size;
}

bool Field::isNull() const
{
    return !m_dataSet->value(m_index).isValid();
}

QVariant Field::value() const
{
    return m_dataSet->value(m_index);
}

void Field::setValue(const QVariant &value)
{
    m_dataSet->setValue(m_index, value);
}

void Field::clear()
{
    m_dataSet->setValue(m_index, QVariant());
}

QString Field::asString() const
{
    // Posted rows are read straight from the row: the common read of reports.
    const ClientDataSet::Private &d = *m_dataSet->d;
    if (!d.editing())
        return d.current < 0 ? QString() : d.rows[d.current].text(m_index, type());
    return internal::storedValueText(type(), value());
}

void Field::setAsString(const QString &text)
{
    ClientDataSet::Private &d = *m_dataSet->d;
    // Other types go through setValue, which converts the text to the field's type and checks that
    // a row is open.
    if (!d.isString(m_index))
        return setValue(text);
    d.checkEditing(m_index);
    // A text that fits is shared as it is: no copy, no second reference to drop.
    const int size = def().size;
    // A size of zero or less means no limit.
    if (size <= 0 || text.size() <= size) {
        d.buffer[m_index] = text;
        d.markCut(m_index, QString());
        return;
    }
    const QString kept = internal::cutToSize(text, size);
    d.buffer[m_index] = kept;
    // Cuts at the length really kept, which can be one less than size when a surrogate pair falls
    // on the limit. With size 3, "12345" keeps "123" and notes "45".
    d.markCut(m_index, text.mid(kept.size()));
}

bool Field::wasCut() const
{
    return !cutOff().isEmpty();
}

QString Field::cutOff() const
{
    const ClientDataSet::Private &d = *m_dataSet->d;
    // While a row is open its own notes apply; they reach cutFields only when it is posted.
    if (d.editing())
        return d.bufferCuts.value(m_index);
    return d.current >= 0 ? m_dataSet->cutOff(int(d.current), m_index) : QString();
}

double Field::asFloat() const
{
    return internal::storedValueAsFloat(m_dataSet->name(), def(), value());
}

void Field::setAsFloat(double value)
{
    setValue(value);
}

qint64 Field::asInteger() const
{
    return internal::storedValueAsInteger(m_dataSet->name(), def(), value());
}

void Field::setAsInteger(qint64 value)
{
    setValue(value);
}

QDateTime Field::asDateTime() const
{
    return internal::storedValueAsDateTime(m_dataSet->name(), def(), value());
}

void Field::setAsDateTime(const QDateTime &value)
{
    setValue(value);
}

QByteArray Field::asBytes() const
{
    const QVariant stored = value();
    // A blob's bytes are handed out as stored; the other types go through their text form.
    if (type() == FieldType::Blob)
        return stored.toByteArray();
    return asString().toUtf8();
}

void Field::setAsBytes(const QByteArray &bytes)
{
    setValue(bytes);
}

// ClientDataSet -------------------------------------------------------------------------------

ClientDataSet::ClientDataSet(QString name)
    : d(std::make_unique<Private>())
{
    d->name = std::move(name);
}

ClientDataSet::~ClientDataSet() = default;

const QString &ClientDataSet::name() const
{
    return d->name;
}

void ClientDataSet::setFieldDefs(const FieldDefs &defs)
{
    if (d->active)
        d->fail(
            QStringLiteral("os campos só podem ser definidos com o conjunto de dados fechado."));
    d->setDefs(defs);
    // Marks the fields as declared, so that later packets are bound to them by name instead of
    // replacing them.
    d->fieldsFromPacket = false;
}

void ClientDataSet::addFieldDef(const FieldDef &def)
{
    if (d->active)
        d->fail(
            QStringLiteral("os campos só podem ser definidos com o conjunto de dados fechado."));
    // Fields that came with a packet are not extended: the first declared field starts a new list.
    FieldDefs defs = d->fieldsFromPacket ? FieldDefs() : d->defs;
    defs.append(def);
    d->setDefs(std::move(defs));
    d->fieldsFromPacket = false;
}

const FieldDefs &ClientDataSet::fieldDefs() const
{
    return d->defs;
}

int ClientDataSet::fieldCount() const
{
    return int(d->defs.size());
}

int ClientDataSet::fieldIndex(QStringView name) const
{
    return d->indexOf(name);
}

Field ClientDataSet::fieldByName(QStringView name)
{
    const int index = d->indexOf(name);
    if (index < 0)
        d->fail(QStringLiteral("o campo %1 não existe.").arg(name));
    return Field(this, index);
}

Field ClientDataSet::field(int index)
{
    return Field(this, index);
}

void ClientDataSet::createDataSet()
{
    if (d->defs.isEmpty())
        d->fail(QStringLiteral("não há campos definidos."));
    d->clearRows();
    d->active = true;
    d->state = State::Browse;
    // Bound here because the fields or the filter text may have changed while the data set was
    // closed.
    d->bindFilter();
}

// Drops an open row without posting it. The fields, the filter text and the filtered switch
// survive for the next opening.
void ClientDataSet::close()
{
    d->clearRows();
    d->active = false;
    d->state = State::Inactive;
}

bool ClientDataSet::active() const
{
    return d->active;
}

ClientDataSet::State ClientDataSet::state() const
{
    return d->state;
}

void ClientDataSet::emptyDataSet()
{
    d->checkActive();
    d->clearRows();
    d->state = State::Browse;
}

void ClientDataSet::first()
{
    d->checkActive();
    // Completes an open row first. If a required field is empty this throws, and the cursor stays
    // where it was with the row still open; the same holds for the other moves.
    post();
    d->goFirst();
}

void ClientDataSet::next()
{
    d->checkActive();
    post();
    const qsizetype row = d->current < 0 ? -1 : d->visibleFrom(d->current + 1, 1);
    // At the end the last visible row stays current and only eof is raised. With two visible rows,
    // the first next() reaches the second row and another one sets eof, so a loop until eof sees
    // both.
    if (row < 0) {
        d->eof = true;
        return;
    }
    d->current = row;
    d->bof = false;
}

void ClientDataSet::last()
{
    d->checkActive();
    post();
    d->current = d->visibleFrom(qsizetype(d->rows.size()) - 1, -1);
    // Raised at once, although the cursor stands on a row; after next() it takes one more call
    // past the last row.
    d->eof = true;
    d->bof = d->current < 0;
}

void ClientDataSet::prior()
{
    d->checkActive();
    post();
    const qsizetype row = d->current < 0 ? -1 : d->visibleFrom(d->current - 1, -1);
    // The mirror of next(): the first visible row stays current and bof is raised.
    if (row < 0) {
        d->bof = true;
        return;
    }
    d->current = row;
    d->eof = false;
}

bool ClientDataSet::eof() const
{
    return !d->active || d->eof;
}

bool ClientDataSet::bof() const
{
    return !d->active || d->bof;
}

int ClientDataSet::recordCount() const
{
    if (!d->active)
        return 0;
    if (!d->filtered)
        return int(d->rows.size());
    // With a filter every row is tested on each call, so keep the result rather than calling this
    // inside a loop. A new row counts only once posted.
    int count = 0;
    for (qsizetype row = 0; row < qsizetype(d->rows.size()); ++row)
        count += d->visible(row) ? 1 : 0;
    return count;
}

bool ClientDataSet::isEmpty() const
{
    // Stops at the first visible row, which is cheaper than comparing recordCount() with zero.
    return !d->active || d->visibleFrom(0, 1) < 0;
}

int ClientDataSet::recNo() const
{
    if (!d->active || d->current < 0)
        return 0;
    // Counts the visible rows before the cursor: if rows 1, 3 and 4 pass the filter and current is
    // 3, the result is 2.
    int number = 1;
    for (qsizetype row = 0; row < d->current; ++row)
        number += d->visible(row) ? 1 : 0;
    return number;
}

void ClientDataSet::insert()
{
    d->checkActive();
    post();
    // Taken after post(), which may have moved the cursor. With rows A, B and the cursor on B,
    // insertAt is 1 and posting gives A, new, B.
    d->insertAt = d->current < 0 ? qsizetype(d->rows.size()) : d->current;
    // One invalid QVariant per field, so the new row starts with all its fields null.
    d->buffer = QVariantList(d->defs.size());
    d->bufferCuts.clear();
    d->state = State::Insert;
}

void ClientDataSet::append()
{
    d->checkActive();
    post();
    d->insertAt = qsizetype(d->rows.size());
    d->buffer = QVariantList(d->defs.size());
    d->bufferCuts.clear();
    d->state = State::Insert;
}

void ClientDataSet::edit()
{
    d->checkActive();
    // A second edit() keeps the changes made so far. From an open insert, post() below completes
    // the new row, which is then opened for editing.
    if (d->state == State::Edit)
        return;
    post();
    if (d->current < 0)
        d->fail(QStringLiteral("não há registro para alterar."));
    d->buffer = d->rows[d->current].values(d->defs);
    // The notes are copied with the values, so a field left untouched keeps its note when the row
    // is posted again.
    d->bufferCuts = d->cutFields[d->current];
    d->state = State::Edit;
}

void ClientDataSet::post()
{
    if (!d->editing())
        return;
    // Checked before anything is stored: on failure the row stays open and can be corrected or
    // cancelled.
    d->checkRequired();
    PackedRow row(d->defs, d->buffer);
    if (d->state == State::Insert) {
        // The row and its notes go in at the same index, keeping the two deques parallel.
        d->rows.insert(d->rows.begin() + d->insertAt, std::move(row));
        d->cutFields.insert(d->cutFields.begin() + d->insertAt, std::move(d->bufferCuts));
        d->current = d->insertAt;
    } else {
        d->rows[d->current] = std::move(row);
        d->cutFields[d->current] = std::move(d->bufferCuts);
    }
    d->bufferCuts.clear();
    d->buffer.clear();
    d->state = State::Browse;
    // The cursor now stands on the posted row. The filter is not consulted, so that row is current
    // even if the filter hides it.
    d->eof = d->bof = false;
}

void ClientDataSet::cancel()
{
    if (!d->editing())
        return;
    d->buffer.clear();
    d->bufferCuts.clear();
    // current was not moved when the row was opened, so the cursor is back on the record it had
    // before.
    d->state = State::Browse;
}

QVariant ClientDataSet::value(int fieldIndex) const
{
    d->checkIndex(fieldIndex);
    return d->storedValue(fieldIndex);
}

void ClientDataSet::setValue(int fieldIndex, const QVariant &value)
{
    d->checkIndex(fieldIndex);
    d->checkEditing(fieldIndex);
    d->buffer[fieldIndex] = internal::toStoredValue(d->name, d->defs.at(fieldIndex), value);
    // Only a write of a QString can leave a note; a value of another type, or a null, clears the
    // earlier one.
    const bool text = d->isString(fieldIndex) && value.typeId() == QMetaType::QString;
    // What was cut starts where the stored text ends: "12345" stored as "123" leaves "45".
    d->markCut(fieldIndex, text ? value.toString().mid(d->buffer.at(fieldIndex).toString().size())
                                : QString());
}

bool ClientDataSet::wasCut(int row, int fieldIndex) const
{
    return !cutOff(row, fieldIndex).isEmpty();
}

QString ClientDataSet::cutOff(int row, int fieldIndex) const
{
    // A row outside the table gives an empty text instead of an error.
    if (row < 0 || row >= qsizetype(d->cutFields.size()))
        return QString();
    return d->cutFields[row].value(fieldIndex);
}

void ClientDataSet::setFilter(const QString &expression)
{
    const QString previous = d->filterText;
    d->filterText = expression;
    // With filtering off or the data set closed, the text is only kept. Its faults show up later,
    // when setFiltered, createDataSet or setData binds it.
    if (!d->filtered || !d->active)
        return;
    try {
        d->bindFilter();
    } catch (const DataError &) {
        // Puts back the old expression and its terms before passing the error on, so a refused
        // filter leaves the earlier one working.
        d->filterText = previous;
        d->bindFilter();
        throw;
    }
    // The current row may be hidden by the new terms, so the cursor starts over; this also posts
    // an open row.
    first();
}

const QString &ClientDataSet::filter() const
{
    return d->filterText;
}

void ClientDataSet::setFiltered(bool on)
{
    const bool previous = d->filtered;
    d->filtered = on;
    try {
        // Binds even while the data set is closed, so the fields named in the filter must already
        // exist when it is switched on.
        d->bindFilter();
    } catch (const DataError &) {
        d->filtered = previous;
        d->bindFilter();
        throw;
    }
    if (d->active)
        first();
}

bool ClientDataSet::filtered() const
{
    return d->filtered;
}

void ClientDataSet::setData(const DataPacket &packet)
{
    // Fields adopted from an earlier packet are replaced by those of the next one; only declared
    // fields force a binding by name.
    const bool adoptFields = d->defs.isEmpty() || d->fieldsFromPacket;
    const FieldDefs defs = adoptFields ? packet.fields : d->defs;

    // Bind every field before touching the content, so a refused packet changes nothing.
    internal::FieldNameIndex packetColumns;
    if (!adoptFields)
        packetColumns.rebuild(packet.fields);
    // For each field of the data set, the position of its column in the packet. Adopted fields map
    // one to one.
    QList<int> columns;
    columns.reserve(defs.size());
    for (int i = 0; i < defs.size(); ++i) {
        if (adoptFields) {
            columns.append(i);
            continue;
        }
        const FieldDef &def = defs.at(i);
        const int column = packetColumns.indexOf(packet.fields, def.name);
        if (column < 0)
            d->fail(QStringLiteral("o pacote não traz o campo %1 (%2).")
                        .arg(def.name, fieldTypeName(def.type)));
        const FieldType columnType = packet.fields.at(column).type;
        if (!compatible(def.type, columnType))
            d->fail(QStringLiteral("o campo %1 é %2, mas o pacote traz %3.")
                        .arg(def.name, fieldTypeName(def.type), fieldTypeName(columnType)));
        columns.append(column);
    }

    std::deque<PackedRow> rows;
    QVariantList values(defs.size());
    for (qsizetype r = 0; r < packet.rows.size(); ++r) {
        const QVariantList &row = packet.rows.at(r);
        // A short row would be read past its end below; surplus values are ignored.
        if (row.size() < packet.fields.size())
            d->fail(QStringLiteral("a linha %1 do pacote tem %2 valores, mas o pacote declara %3 "
                                   "campos.")
                        .arg(r + 1)
                        .arg(row.size())
                        .arg(packet.fields.size()));
        // A conversion can fail here. The rows are still in a local deque, so the old content is
        // intact.
        for (int i = 0; i < defs.size(); ++i)
            values[i] = internal::toStoredValue(d->name, defs.at(i), row.at(columns.at(i)));
        rows.emplace_back(defs, values);
    }

    if (adoptFields)
        d->setDefs(defs);
    d->fieldsFromPacket = adoptFields;
    // From here the old content is replaced. An open row is discarded, not posted.
    d->clearRows();
    d->rows = std::move(rows);
    // Keeps one entry per row, as post() and edit() index both deques alike. Loaded rows start
    // without cut notes.
    d->cutFields.resize(d->rows.size());
    d->active = true;
    d->state = State::Browse;
    // The terms hold field positions, which may be different in the new fields, so they are bound
    // before goFirst() looks for a visible row.
    d->bindFilter();
    d->goFirst();
}

void ClientDataSet::setData(const QJsonValue &packet)
{
    setData(DataPacket::fromJson(packet, internal::dataSetLabel(d->name)));
}

DataPacket ClientDataSet::data() const
{
    DataPacket packet;
    packet.fields = d->defs;
    packet.rows.reserve(qsizetype(d->rows.size()));
    // Takes posted rows only: the changes of an open row are left out, and so are the notes of cut
    // text.
    for (const PackedRow &row : d->rows)
        packet.rows.append(row.values(d->defs));
    return packet;
}

void ClientDataSet::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(
            QStringLiteral("O arquivo '%1' não pôde ser aberto: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    const auto damaged = [&path](const QString &what) {
        return DataError(QStringLiteral("O arquivo '%1' está danificado: %2.").arg(path, what));
    };

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw damaged(QStringLiteral("%1 na posição %2")
                          .arg(parseError.errorString())
                          .arg(parseError.offset));
    const QJsonObject object = document.object();
    if (!document.isObject() || object.value(u"format").toString() != fileFormat)
        throw damaged(QStringLiteral("não é um conjunto de dados salvo (falta \"format\": \"%1\")")
                          .arg(fileFormat));
    // A missing or non-numeric version reads as -1 and is refused like any other unsupported one.
    if (object.value(u"version").toInt(-1) != fileVersion)
        throw damaged(QStringLiteral("a versão %1 não é suportada")
                          .arg(object.value(u"version").toVariant().toString()));
    DataPacket packet;
    try {
        packet = internal::decodePacket(object);
    } catch (const DataError &error) {
        // Decoding faults are reported as damage to this file, with its path.
        throw damaged(error.message());
    }
    // Outside the try block, so a file that decodes well but does not fit the declared fields
    // keeps setData's own message instead of being called damaged.
    setData(packet);
}

void ClientDataSet::saveToFile(const QString &path) const
{
    QJsonObject object = data().toJson();
    object.insert(QStringLiteral("format"), fileFormat);
    object.insert(QStringLiteral("version"), fileVersion);
    try {
        writeFileAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
    } catch (const Error &error) {
        // Turned into DataError, so that callers catch the same type for saving as for loading.
        throw DataError(error.message());
    }
}

} // namespace ntr
