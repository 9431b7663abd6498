/*
 * Turns a data set's records into a workbook in two stages: the library writes a draft in a
 * temporary folder, and the finished bytes are then handed over to replace the target. Each field
 * value becomes a Cell, whose alternative (empty, number, date or text) decides both the library
 * call that writes it and the width it counts for. The writer needs header() first, since that
 * creates the column widths that write() updates, and close() last, since that applies the widths
 * and produces the file. A cell or a close that the library refuses becomes an Error naming the
 * target, not the draft.
 */
#include "platform/report/xlsxexport.h"

#include "platform/data/clientdataset.h"
#include "platform/host/atomicfile.h"
#include "platform/host/errors.h"
#include "platform/host/regional.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <memory>
#include <variant>

namespace ntr {

namespace {

/** The most characters a spreadsheet cell holds. */
constexpr qsizetype kCellLimit = 32767;
// Widths are in characters. close() adds one to the longest content and clamps the sum to this
// range: 3 characters give 6, a 10-character date gives 11 and a 200-character text gives 60.
constexpr double kMinWidth = 6;
constexpr double kMaxWidth = 60;

// Qt's pattern syntax, where MM is the month and mm the minutes; the workbook formats below use
// the spreadsheet's own lowercase syntax for the same layout.
const QString kDateFormat = QStringLiteral("dd/MM/yyyy");

using Cell = std::variant<std::monostate, double, QDateTime, QString>;

// Tells codes from numbers: "007" and "-05" have a digit right after their first zero, while "0"
// and "0,5" do not and may still become numbers.
bool hasLeadingZero(const QString &text)
{
    const qsizetype start = text.startsWith(u'-') ? 1 : 0;
    return text.size() > start + 1 && text.at(start) == u'0' && text.at(start + 1).isDigit();
}

/** A text field's value as a number or date when it is exactly the regional text of one. */
Cell typedText(const QString &text)
{
    if (text.isEmpty())
        return text;
    bool ok = false;
    const double number = regionalLocale().toDouble(text, &ok);
    // The number has to turn back into exactly the same text, so a text that parses but is spelled
    // differently from floatToText's result stays as it was typed.
    if (ok && !hasLeadingZero(text) && floatToText(number) == text)
        return number;
    // The same round trip guards dates. A match becomes the start of that day, since a Cell has no
    // alternative for a date without a time.
    const QDate date = regionalLocale().toDate(text, kDateFormat);
    if (date.isValid() && regionalLocale().toString(date, kDateFormat) == text)
        return date.startOfDay();
    return text;
}

// The field's type decides the kind of cell, and only the two string types go through typedText: a
// blob is read as UTF-8 and stays text even when it looks like a number.
Cell cellOf(const QVariant &value, FieldType type)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (type) {
    case FieldType::Integer:
    case FieldType::Float:
        return value.toDouble();
    case FieldType::DateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid() || isZeroDateTime(dt))
            return {};
        return dt;
    }
    case FieldType::Blob:
        return QString::fromUtf8(value.toByteArray());
    case FieldType::String:
    case FieldType::FixedString:
        break;
    }
    return typedText(value.toString());
}

/** Characters a cell shows, for the column width. */
double displayWidth(const Cell &cell)
{
    if (const auto *text = std::get_if<QString>(&cell))
        return double(text->size());
    // 10 and 19 are the lengths of "15/03/1960" and "15/03/1960 08:30:00". The midnight test is
    // the one write() uses to choose the format, so the two must change together.
    if (const auto *dt = std::get_if<QDateTime>(&cell))
        return dt->time() == QTime(0, 0) ? 10 : 19;
    if (const auto *number = std::get_if<double>(&cell))
        return double(floatToText(*number).size());
    return 0;
}

// Milliseconds become a fraction of the seconds, so 5 s and 250 ms give 5.25. Date and clock time
// are taken as dt shows them, without its time zone.
lxw_datetime excelDateTime(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

// workbook_close also frees the workbook, so this releases it when an exception leaves the writer
// before close(). The result is dropped here, which is why close() makes the call itself and
// checks it.
struct WorkbookCloser
{
    void operator()(lxw_workbook *workbook) const { workbook_close(workbook); }
};

// The workbook owns the sheet and the formats, so their plain pointers are valid only until it is
// closed and must not be freed here. path is where the library writes; target only appears in
// messages.
class XlsxWriter
{
public:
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

    // Has to run once, before write(), which indexes m_widths by column. Starting from the length
    // of the field name lets a title count for the width like any other content.
    void header(const FieldDefs &fields)
    {
        for (qsizetype column = 0; column < fields.size(); ++column) {
            const QByteArray name = fields.at(column).name.toUtf8();
            check(
                worksheet_write_string(m_sheet, 0, lxw_col_t(column), name.constData(), m_header));
            m_widths.append(double(fields.at(column).name.size()));
        }
        worksheet_freeze_panes(m_sheet, 1, 0);
    }

    void write(lxw_row_t row, qsizetype column, const Cell &cell)
    {
        const auto col = lxw_col_t(column);
        if (const auto *number = std::get_if<double>(&cell)) {
            check(worksheet_write_number(m_sheet, row, col, *number, nullptr));
        } else if (const auto *dt = std::get_if<QDateTime>(&cell)) {
            lxw_datetime value = excelDateTime(*dt);
            check(worksheet_write_datetime(m_sheet, row, col, &value,
                                           dt->time() == QTime(0, 0) ? m_date : m_dateTime));
        } else if (const auto *text = std::get_if<QString>(&cell)) {
            // An empty text writes no cell at all, the same as a null.
            if (!text->isEmpty()) {
                const QByteArray utf8 = text->toUtf8();
                check(worksheet_write_string(m_sheet, row, col, utf8.constData(), nullptr));
            }
        }
        m_widths[column] = std::max(m_widths.at(column), displayWidth(cell));
    }

    void close()
    {
        for (qsizetype column = 0; column < m_widths.size(); ++column)
            worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column),
                                 std::clamp(m_widths.at(column) + 1, kMinWidth, kMaxWidth),
                                 nullptr);
        // release() comes first because workbook_close frees the workbook even when it returns an
        // error; the deleter would otherwise close it a second time.
        const lxw_error result = workbook_close(m_workbook.release());
        if (result != LXW_NO_ERROR)
            fail(result);
    }

private:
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
        // The writer is declared after the scratch folder, so it is destroyed first and the folder
        // still exists if the deleter has to close the workbook.
        XlsxWriter writer(draft, path);
        writer.header(packet.fields);
        for (qsizetype r = 0; r < packet.rows.size(); ++r) {
            const QVariantList &row = packet.rows.at(r);
            // A row shorter than the field list leaves its last cells empty, and values beyond the
            // list are ignored.
            for (qsizetype c = 0; c < packet.fields.size() && c < row.size(); ++c) {
                const Cell cell = cellOf(row.at(c), packet.fields.at(c).type);
                // Checked here because the field's name and the record's number are at hand for
                // the message. r + 1 is both that number, counted from 1, and the sheet row, since
                // row 0 holds the header.
                const auto *text = std::get_if<QString>(&cell);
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
        writer.close();
    }
    // Only a draft that was closed without error gets this far, so an earlier failure leaves a
    // file already at path untouched.
    QFile file(draft);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível gravar a planilha '%1'.").arg(path));
    writeFileAtomically(path, file.readAll());
}

} // namespace ntr
