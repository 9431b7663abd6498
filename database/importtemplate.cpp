/*
 * Writes the blank files a person fills in for an import: one CSV per table and a workbook with
 * one sheet per table. Both take their tables and columns from schemaModel(), so they follow the
 * schema without a list of their own. The folder is checked for existing files before the first
 * write; the CSV files come next and the workbook last.
 */
#include "database/clinicimport.h"
#include "database/csvfile.h"
#include "platform/core/atomicfile.h"
#include "platform/core/errors.h"

#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <algorithm>

namespace ntr::database {

namespace {

/** What a heading cell's comment says a column takes, in the words of the file's author. */
QString columnHint(const ColumnSpec &column, bool key)
{
    QString hint;
    switch (column.kind) {
    case ColumnKind::Text:
        hint = QStringLiteral("Texto de até %1 caracteres").arg(column.size);
        break;
    case ColumnKind::Bytes:
        hint = QStringLiteral("Texto livre");
        break;
    case ColumnKind::DateTime:
        hint = QStringLiteral("Data dd/mm/aaaa, ou data e hora dd/mm/aaaa hh:mm");
        break;
    case ColumnKind::Real:
        hint = QStringLiteral("Número com vírgula decimal, sem separador de milhar (72,5)");
        break;
    case ColumnKind::Integer:
        hint = QStringLiteral("Número inteiro");
        break;
    }
    // A key column gets only the key note, even when it is also required: a key text of size 20
    // reads "Texto de até 20 caracteres; parte da chave da linha."
    if (key)
        hint += QStringLiteral("; parte da chave da linha");
    else if (column.required)
        hint += QStringLiteral("; obrigatório");
    return hint + QLatin1Char('.');
}

// libxlsxwriter reports failure by return code; this turns a code into the exception that callers
// of writeImportTemplates() expect.
void check(lxw_error result, const QString &path)
{
    if (result != LXW_NO_ERROR)
        throw Error(QStringLiteral("Não foi possível gravar o modelo '%1': %2.")
                        .arg(path, QString::fromUtf8(lxw_strerror(result))));
}

void writeWorkbook(const QString &path)
{
    // The encoded path needs a name of its own, because the library gets a pointer into its bytes.
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *workbook = workbook_new(file.constData());
    if (!workbook)
        throw Error(QStringLiteral("Não foi possível criar o modelo '%1'.").arg(path));
    lxw_format *heading = workbook_add_format(workbook);
    format_set_bold(heading);
    // "@" is the spreadsheet format for text, which stops a cell's content from being taken as a
    // number or a date.
    format_set_num_format(heading, "@");
    // Codes keep their leading zeros and dates their written form: every cell is text, which
    // is what the import reads anyway.
    lxw_format *text = workbook_add_format(workbook);
    format_set_num_format(text, "@");
    for (const TableSpec &table : schemaModel()) {
        const QByteArray sheetName = table.name.toUtf8();
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, sheetName.constData());
        // Rows and columns count from 0 here, so the headings stand in row 0 in the order of the
        // schema.
        for (qsizetype c = 0; c < table.columns.size(); ++c) {
            const ColumnSpec &column = table.columns.at(c);
            const QByteArray name = column.name.toUtf8();
            const QByteArray hint
                = columnHint(column, table.primaryKey.contains(column.name)).toUtf8();
            worksheet_write_string(sheet, 0, lxw_col_t(c), name.constData(), heading);
            worksheet_write_comment(sheet, 0, lxw_col_t(c), hint.constData());
            // The width grows with the name but stays at 12 or more: 8 letters give 10.4 and so
            // 12, 20 letters give 26. The format covers the cells still empty below, while the
            // heading keeps its own.
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                                 std::max(12.0, column.name.size() * 1.3), text);
        }
        // Freezing above row 1 keeps the headings in view while the person scrolls.
        worksheet_freeze_panes(sheet, 1, 0);
    }
    // Closing is what writes the file and frees the workbook with its sheets and formats, so a
    // path that cannot be written shows up here.
    check(workbook_close(workbook), path);
}

} // namespace

void writeImportTemplates(const QString &folder)
{
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Não foi possível criar a pasta %1.").arg(folder));
    const QDir dir(folder);
    // A folder already filled in must never be overwritten with empty templates.
    for (const TableSpec &table : schemaModel())
        if (dir.exists(table.name + QStringLiteral(".csv")))
            throw Error(QStringLiteral("A pasta %1 já tem %2.csv; grave os modelos numa pasta "
                                       "nova.")
                            .arg(folder, table.name));
    if (dir.exists(QStringLiteral("modelo-importacao.xlsx")))
        throw Error(QStringLiteral("A pasta %1 já tem modelo-importacao.xlsx; grave os modelos "
                                   "numa pasta nova.")
                        .arg(folder));
    // Each CSV file holds just its heading line, ended by the CR LF that csvLine() adds.
    for (const TableSpec &table : schemaModel()) {
        QStringList names;
        for (const ColumnSpec &column : table.columns)
            names.append(column.name);
        // The byte-order mark makes spreadsheets open the file as UTF-8.
        writeFileAtomically(dir.filePath(table.name + QStringLiteral(".csv")),
                            QByteArray("\xEF\xBB\xBF") + csvLine(names));
    }
    writeWorkbook(dir.filePath(QStringLiteral("modelo-importacao.xlsx")));
}

} // namespace ntr::database
