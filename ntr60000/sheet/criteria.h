#pragma once

#include <QDateTime>
#include <QString>

namespace ntr60000::sheet {

/** The criteria a refusal can name, each one a control of the screen and a field of the page. */
enum class Field { Filial, Paciente, DataInicial, DataFinal, Metodo, TipoLaudo, Exame, Modelo };

/** The field's stable id, as the page and the report workers name it ("paciente", "de"). */
QString fieldId(Field field);

/** One code-list filter: "Todos" (all codes), or "Lista" with the codes chosen so far. */
struct CodeFilter
{
    bool listed = false;
    /** The chosen codes in the list search's form ("001,003"); empty when none is chosen. */
    QString codes;

    bool operator==(const CodeFilter &) const = default;
};

/** What the sheet's output command makes of the records. */
enum class OutputKind {
    SaveAs,  ///< a file whose extension gives the format: .pdf, .csv, .xlsx, .json
    Print,   ///< a named printer, or the default one
    Preview, ///< the pages the preview shows, as a PDF file
};

/**
 * Everything a sheet is run for: the branch and patient with the names shown beside them, the
 * period as typed, the three code-list filters, the layout and the output. The screen's
 * controls, the batch's options and the page's request are three ways to fill it.
 */
struct Criteria
{
    QString filial;
    QString nomeFilial;
    QString paciente;
    QString nomePaciente;
    /** Start and end of the period as typed, "dd/mm/aaaa"; a text without a digit is empty. */
    QString de;
    QString ate;
    CodeFilter tipoLaudo;
    CodeFilter metodo;
    CodeFilter exame;
    /** The layout's code; empty: none chosen. */
    QString layout;
    OutputKind output = OutputKind::SaveAs;
    /** The file of SaveAs and Preview. */
    QString outputFile;
    /** The printer of Print; empty: the system's default printer. */
    QString printer;

    bool operator==(const Criteria &) const = default;
};

/** True when a typed date holds anything at all (a digit), as an untouched date field does not. */
bool dateGiven(const QString &typed);
/** True when a typed date is empty or a real dd/mm/aaaa date. */
bool dateValid(const QString &typed);
/** The date of a typed date at midnight, or the zero date when it holds none. */
QDateTime periodDate(const QString &typed);
/** A date as the period fields show it. */
QString periodText(const QDateTime &date);

/**
 * The name a saved sheet is offered under, without extension: the layout, the patient's code
 * and the day, never the patient's name ("NTR600-000000000001-2027-01-04"). Characters a file
 * name cannot carry become "_".
 */
QString suggestedFileName(const Criteria &criteria, const QDate &day);

} // namespace ntr60000::sheet
