/*
 * Gives the screen's four queries their SQL text and, for three of them, the result fields. A
 * query carries a general text and one for each of three database dialects, so an edit must reach
 * all four; two helpers do the copying. Nothing is executed here, and the parameter P_CDFILIAL,
 * where used, must get its value before the query is opened.
 */
#include "ntr60000/server/statements.h"

#include "ntr60000/server/fielddefs_p.h"

namespace ntr60000 {

using namespace internal;
using ntr::TADOIBQuery;

namespace {

// For statements whose text is the same everywhere: the general text and the three dialect texts
// receive the same lines.
void setEveryVariant(TADOIBQuery &query, const QStringList &lines)
{
    query.SQL = lines;
    query.SQL_ORACLE = lines;
    query.SQL_MSSQL = lines;
    query.SQL_IB = lines;
}

// Leaves query.SQL alone, so the caller must assign that one itself.
void setDialectVariants(TADOIBQuery &query, const QStringList &lines)
{
    query.SQL_ORACLE = lines;
    query.SQL_MSSQL = lines;
    query.SQL_IB = lines;
}

} // namespace

void defineQryFilial(TADOIBQuery &query)
{
    setEveryVariant(query, {
                               QStringLiteral("SELECT"),
                               QStringLiteral("   CDFILIAL,"),
                               QStringLiteral("   NMFILIAL"),
                               QStringLiteral("FROM"),
                               QStringLiteral("   FILIAL"),
                               QStringLiteral("ORDER BY"),
                               QStringLiteral("   CDFILIAL"),
                           });
    // The order and names match the SELECT list above; a column added there needs a definition
    // here too.
    query.fields
        = {required(labelled(text(QStringLiteral("CDFILIAL"), 4), QStringLiteral("Código"))),
           labelled(text(QStringLiteral("NMFILIAL"), 30), QStringLiteral("Nome"), 52)};
}

void defineQryMetodo(TADOIBQuery &query)
{
    setEveryVariant(query, {
                               QStringLiteral("SELECT"),
                               QStringLiteral("   CDTBMETOAVAL,"),
                               QStringLiteral("   NMTBMETOAVAL"),
                               QStringLiteral("FROM"),
                               QStringLiteral("   TBMETOAVAL"),
                               QStringLiteral("ORDER BY"),
                               QStringLiteral("   CDTBMETOAVAL"),
                           });
    query.fields
        = {required(labelled(text(QStringLiteral("CDTBMETOAVAL"), 2), QStringLiteral("Código"))),
           labelled(text(QStringLiteral("NMTBMETOAVAL"), 80), QStringLiteral("Nome"))};
}

// Reads one setting, IDAJUSTAPACI, for the branch given in P_CDFILIAL.
void defineQryParaDiet(TADOIBQuery &query)
{
    const QStringList lines{
        QStringLiteral("SELECT IDAJUSTAPACI"),
        QStringLiteral("FROM PARADIETO"),
        QStringLiteral("WHERE"),
        QStringLiteral("   CDFILIAL = :P_CDFILIAL"),
    };
    query.SQL = lines;
    // The dialect texts have one more, blank, line: 5 entries against 4 in the general text. It
    // does not change the statement, but code that compares or counts lines will see it.
    setDialectVariants(query, lines + QStringList{QString()});
    query.fields = {text(QStringLiteral("IDAJUSTAPACI"), 1)};
}

// Lists patients of a branch with their latest consultation. The inner SELECT groups by code and
// name, so MAX leaves one date per patient: consultations on 3 May and 9 June give one row with 9
// June. A patient without consultations has no match in the join and does not appear. The
// condition CDPACIENTE = CDPACIENTE holds for any code that is not null and so narrows nothing by
// itself. No field list is assigned here, unlike in the other three.
void defineQryPesqPaci(TADOIBQuery &query)
{
    query.SQL = {
        QStringLiteral("SELECT"),
        QStringLiteral("   CDPACIENTE,"),
        QStringLiteral("   NMPACIENTE,"),
        QStringLiteral("   DTCONSPACI"),
        QStringLiteral("FROM (SELECT"),
        QStringLiteral("                 P.CDPACIENTE,  P.NMPACIENTE,"),
        QStringLiteral("                 MAX(C.DTCONSPACI) AS DTCONSPACI"),
        QStringLiteral("             FROM"),
        QStringLiteral("                 PACIENTE P, CONSPACI C"),
        QStringLiteral("             WHERE"),
        QStringLiteral("                  (P.CDFILIAL = :P_CDFILIAL) AND"),
        QStringLiteral("                  (C.CDPACIENTE = P.CDPACIENTE)"),
        QStringLiteral("             GROUP BY "),
        QStringLiteral("                  P.CDPACIENTE, P.NMPACIENTE) PACICONS"),
        QStringLiteral("WHERE (CDPACIENTE = CDPACIENTE)"),
        QStringLiteral("ORDER BY NMPACIENTE"),
    };
    // The same query in a different line layout: the outer WHERE is at index 11 of 13 lines here
    // but at index 14 of 16 in the general text. Code that edits a line by its index must tell the
    // two apart.
    setDialectVariants(query,
                       {
                           QStringLiteral("SELECT"),
                           QStringLiteral("   CDPACIENTE,"),
                           QStringLiteral("   NMPACIENTE,"),
                           QStringLiteral("   DTCONSPACI"),
                           QStringLiteral("FROM (SELECT P.CDPACIENTE,  P.NMPACIENTE,"),
                           QStringLiteral("             MAX(C.DTCONSPACI) AS DTCONSPACI"),
                           QStringLiteral("      FROM PACIENTE P, CONSPACI C"),
                           QStringLiteral("      WHERE"),
                           QStringLiteral("         (P.CDFILIAL = :P_CDFILIAL) AND"),
                           QStringLiteral("         (C.CDPACIENTE = P.CDPACIENTE)"),
                           QStringLiteral("      GROUP BY P.CDPACIENTE, P.NMPACIENTE) PACICONS"),
                           QStringLiteral("WHERE (CDPACIENTE = CDPACIENTE)"),
                           QStringLiteral("ORDER BY NMPACIENTE"),
                       });
}

} // namespace ntr60000
