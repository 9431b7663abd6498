/*
 * Writes a data set's records as a workbook in a temporary folder, then puts its bytes at the
 * target path in one atomic write. Each column's kind is settled first from all of its rows;
 * cellOf then turns each value into a Cell of that kind, and XlsxWriter writes it and tracks the
 * column's width. The writer's calls have an order: header creates the widths that write updates,
 * and close applies them and produces the file. Failures leave as Error exceptions, before the
 * target is touched unless the final write itself fails.
 */
#include "platform/report/xlsxexport.h"

#include "platform/core/atomicfile.h"
#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "platform/data/clientdataset.h"
#include "platform/report/spreadsheettext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <variant>

namespace ntr {

namespace {

/** The most characters a spreadsheet cell holds. */
constexpr qsizetype kCellLimit = 32767;
constexpr double kMinWidth = 6;
constexpr double kMaxWidth = 60;

/** A value the record cut to its field's size: no longer the number it was, kept as a note. */
struct CutValue
{
    QString text;
};

using Cell = std::variant<std::monostate, double, QDateTime, QString, CutValue>;

/** What every cell of a column is: a spreadsheet sums a column only when it is one kind. */
enum class ColumnKind { Text, Number, Date, DateTime };

/** Codes are named CD... and stay text, whatever digits they hold. */
bool isCodeField(const FieldDef &field)
{
    return field.name.startsWith(QLatin1String("CD"), Qt::CaseInsensitive);
}

/**
 * A column's kind, from its field and, for a text field, from all of its values: numbers
 * when every value is the regional text of one, dates likewise, else text. A value the record
 * cut to fit its field says nothing of the column's kind.
 */
ColumnKind columnKind(const FieldDef &field,
                      const ClientDataSet &records,
                      const QList<QVariantList> &rows,
                      int column,
                      const RegionalText &regional)
{
    switch (field.type) {
    case FieldType::Integer:
    case FieldType::Float:
        return ColumnKind::Number;
    case FieldType::DateTime:
        return ColumnKind::DateTime;
    case FieldType::Blob:
        return ColumnKind::Text;
    case FieldType::String:
    case FieldType::FixedString:
        break;
    }
    if (isCodeField(field))
        return ColumnKind::Text;
    bool numbers = true;
    bool dates = true;
    bool any = false;
    bool cut = false;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QString text = rows.at(r).value(column).toString();
        if (text.isEmpty())
            continue;
        // Asked before the value is parsed, since what is left of a cut number may still read as a
        // number, only a different one.
        if (regional.lostItsNumber(text, records.cutOff(int(r), column))) {
            cut = true;
            continue;
        }
        any = true;
        // A flag once false stays false and its parse is skipped from then on. A text that is a
        // number but no date ends dates; a later one that is a date but no number ends numbers,
        // and the scan stops there with Text.
        numbers = numbers && regional.number(text);
        dates = dates && regional.date(text);
        if (!numbers && !dates)
            return ColumnKind::Text;
    }
    // With no usable value, an entirely empty column is text, while one holding only cut values is
    // a number column, so that cellOf turns them into notes.
    if (!any)
        return cut ? ColumnKind::Number : ColumnKind::Text;
    return numbers || cut ? ColumnKind::Number : ColumnKind::Date;
}

// The column's kind, not the value's own type, chooses the alternative returned. The empty
// alternative stands for a null: write puts nothing in the sheet for it.
Cell cellOf(const QVariant &value,
            const QString &cutOff,
            ColumnKind kind,
            const RegionalText &regional)
{
    // Any text of a number or date column reads as one, except a value cut to fit its field.
    if (!value.isValid() || value.isNull())
        return {};
    const QString text = value.typeId() == QMetaType::QByteArray
                             ? QString::fromUtf8(value.toByteArray())
                             : value.toString();
    // A text column keeps a cut value as plain text, since a shortened text is still text.
    if (kind != ColumnKind::Text && regional.lostItsNumber(text, cutOff))
        return CutValue{text};
    switch (kind) {
    case ColumnKind::Number: {
        // A value that is already numeric converts directly. Texts go through RegionalText
        // instead, because QVariant's own conversion expects a decimal point and would turn "98,0"
        // into 0.
        if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
            return value.toDouble();
        if (text.isEmpty())
            return {};
        const std::optional<double> number = regional.number(text);
        // A text that does not parse becomes a note too, so no text cell lands in a number column.
        return number ? Cell(*number) : Cell(CutValue{text});
    }
    case ColumnKind::Date: {
        if (text.isEmpty())
            return {};
        const std::optional<QDate> date = regional.date(text);
        return date ? Cell(date->startOfDay()) : Cell(CutValue{text});
    }
    case ColumnKind::DateTime: {
        const QDateTime dt = value.toDateTime();
        // A zero date counts as no date and leaves the cell empty, like an invalid one.
        if (!dt.isValid() || isZeroDateTime(dt))
            return {};
        return dt;
    }
    case ColumnKind::Text:
        break;
    }
    return text;
}

/** Characters a cell shows, for the column width. */
double displayWidth(const Cell &cell)
{
    if (const auto *text = std::get_if<QString>(&cell))
        return double(text->size());
    // The lengths of the two formats the writer uses: dd/mm/yyyy is 10 characters, and a space
    // with hh:mm:ss makes it 19.
    if (const auto *dt = std::get_if<QDateTime>(&cell))
        return dt->time() == QTime(0, 0) ? 10 : 19;
    if (const auto *number = std::get_if<double>(&cell))
        return double(floatToText(*number).size());
    // Empty and cut cells ask for no width, as a note is shown outside its cell.
    return 0;
}

lxw_datetime excelDateTime(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    // The seconds carry the milliseconds as a fraction: 5 s and 250 ms give 5.25.
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

// Frees the workbook when an exception destroys the writer before close() has run. The result is
// dropped here, as a destructor has no way to report it.
struct WorkbookCloser
{
    void operator()(lxw_workbook *workbook) const { workbook_close(workbook); }
};

// Owns the workbook through m_workbook. The sheet and the formats belong to the library's workbook
// and die with it, so they are plain pointers that must not be used after close().
class XlsxWriter
{
public:
    // The library writes to path; target appears only in error messages, so that the user reads
    // the name they chose and not the temporary one.
    XlsxWriter(const QString &path, const QString &target)
        : m_target(target)
        , m_workbook(workbook_new(QFile::encodeName(path).constData()))
    {
        if (!m_workbook)
            throw Error(QStringLiteral("Não foi possível criar a planilha '%1'.").arg(target));
        m_sheet = workbook_add_worksheet(m_workbook.get(), "Registros");
        m_header = workbook_add_format(m_workbook.get());
        format_set_bold(m_header);
        m_date = workbook_add_format(m_workbook.get());
        format_set_num_format(m_date, "dd/mm/yyyy");
        m_dateTime = workbook_add_format(m_workbook.get());
        format_set_num_format(m_dateTime, "dd/mm/yyyy hh:mm:ss");
    }

    // Fills row 0 and adds one width per field. Call it once, before any write, which indexes
    // those widths by column.
    void header(const FieldDefs &fields)
    {
        for (qsizetype column = 0; column < fields.size(); ++column) {
            const QByteArray name = fields.at(column).name.toUtf8();
            check(
                worksheet_write_string(m_sheet, 0, lxw_col_t(column), name.constData(), m_header));
            const QString &caption = fields.at(column).displayLabel;
            if (!caption.isEmpty() && caption != fields.at(column).name)
                check(worksheet_write_comment(m_sheet, 0, lxw_col_t(column),
                                              caption.toUtf8().constData()));
            // Starting from the name's length keeps the header readable over a column of short or
            // empty values.
            m_widths.append(double(fields.at(column).name.size()));
        }
        worksheet_freeze_panes(m_sheet, 1, 0);
    }

    // Takes the sheet's row, where 0 is the header. The column must be one that header has seen.
    void write(lxw_row_t row, qsizetype column, const Cell &cell)
    {
        const auto col = lxw_col_t(column);
        if (const auto *number = std::get_if<double>(&cell)) {
            check(worksheet_write_number(m_sheet, row, col, *number, nullptr));
        } else if (const auto *dt = std::get_if<QDateTime>(&cell)) {
            lxw_datetime value = excelDateTime(*dt);
            // A time of exactly midnight is shown as a date alone, even in a date and time column.
            check(worksheet_write_datetime(m_sheet, row, col, &value,
                                           dt->time() == QTime(0, 0) ? m_date : m_dateTime));
        } else if (const auto *text = std::get_if<QString>(&cell)) {
            if (!text->isEmpty()) {
                const QByteArray utf8 = text->toUtf8();
                check(worksheet_write_string(m_sheet, row, col, utf8.constData(), nullptr));
            }
        } else if (const auto *cut = std::get_if<CutValue>(&cell)) {
            // An empty cell keeps the column summable; the note says what the record holds.
            const QByteArray note
                = QStringLiteral("Valor cortado no registro: %1").arg(cut->text).toUtf8();
            check(worksheet_write_blank(m_sheet, row, col, nullptr));
            check(worksheet_write_comment(m_sheet, row, col, note.constData()));
        }
        m_widths[column] = std::max(m_widths.at(column), displayWidth(cell));
    }

    // Column widths are known only after the last cell, so they are set here. One character of
    // margin is added before clamping: a longest text of 12 gives 13, one of 3 is raised to 6 and
    // one of 100 is held at 60.
    void close()
    {
        for (qsizetype column = 0; column < m_widths.size(); ++column)
            worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column),
                                 std::clamp(m_widths.at(column) + 1, kMinWidth, kMaxWidth),
                                 nullptr);
        // The library frees the workbook even when closing fails, so ownership is released first;
        // otherwise the destructor would close it a second time.
        const lxw_error result = workbook_close(m_workbook.release());
        if (result != LXW_NO_ERROR)
            fail(result);
    }

private:
    // Turns a library error code into an exception, so a failed cell ends the export instead of
    // leaving a gap in the sheet.
    void check(lxw_error result) const
    {
        if (result != LXW_NO_ERROR)
            fail(result);
    }

    [[noreturn]] void fail(lxw_error result) const
    {
        throw Error(QStringLiteral("Não foi possível gravar a planilha '%1': %2.")
                        .arg(m_target, QString::fromUtf8(lxw_strerror(result))));
    }

    QString m_target;
    std::unique_ptr<lxw_workbook, WorkbookCloser> m_workbook;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_header = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_dateTime = nullptr;
    QList<double> m_widths;
};

} // namespace

void writeRecordsXlsx(const ClientDataSet &records, const QString &path)
{
    const DataPacket packet = records.data();
    // The library writes a whole file at once; build it aside, then put it in place atomically.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw Error(QStringLiteral("Não foi possível criar uma pasta temporária para a planilha "
                                   "'%1'.")
                        .arg(path));
    const QString draft = scratch.filePath(QStringLiteral("registros.xlsx"));
    {
        XlsxWriter writer(draft, path);
        writer.header(packet.fields);
        const RegionalText regional;
        QList<ColumnKind> kinds;
        // A kind depends on every row of its column, so all kinds are settled before the first
        // record is written.
        for (qsizetype c = 0; c < packet.fields.size(); ++c)
            kinds.append(columnKind(packet.fields.at(c), records, packet.rows, int(c), regional));
        for (qsizetype r = 0; r < packet.rows.size(); ++r) {
            const QVariantList &row = packet.rows.at(r);
            // A row with fewer values than there are fields leaves its last cells empty.
            for (qsizetype c = 0; c < packet.fields.size() && c < row.size(); ++c) {
                // The packet's row and column numbers also serve to ask the records for the cut
                // part, so both must be in the same order.
                const Cell cell
                    = cellOf(row.at(c), records.cutOff(int(r), int(c)), kinds.at(c), regional);
                const auto *text = std::get_if<QString>(&cell);
                // Checked before writing so that the message can name the field and the record,
                // counted from 1. A text of 32767 UTF-16 units passes; one of 32768 stops the
                // whole export.
                if (text && text->size() > kCellLimit)
                    throw Error(QStringLiteral("O campo '%1' do registro %2 tem %3 caracteres, "
                                               "mais que os %4 que uma célula de planilha "
                                               "aceita; salve como CSV ou JSON.")
                                    .arg(packet.fields.at(c).name)
                                    .arg(r + 1)
                                    .arg(text->size())
                                    .arg(kCellLimit));
                writer.write(lxw_row_t(r + 1), c, cell);
            }
        }
        // The library produces the file only now, so this must come before the draft is read back.
        writer.close();
    }
    // The draft is read whole into memory; its folder is removed when scratch goes out of scope,
    // also after an exception.
    QFile file(draft);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível gravar a planilha '%1'.").arg(path));
    writeFileAtomically(path, file.readAll());
}

} // namespace ntr
