/*
 * Gives the screen's four queries their SQL text, held as lists of lines, and declares the result
 * fields for the three whose text is written here. The functions only fill in the query object;
 * opening it and binding :P_CDFILIAL are left to the code that uses it.
 */
#include "ntr60000/calls/statements.h"

#include "ntr60000/calls/fielddefs_p.h"
#include "protocol/fichetiqcontract.h"

namespace ntr60000 {

using namespace internal;
using ntr::TADOIBQuery;

void defineQryFilial(TADOIBQuery &query)
{
    query.SQL = QStringList{
        QStringLiteral("SELECT"),      QStringLiteral("   CDFILIAL,"),
        QStringLiteral("   NMFILIAL"), QStringLiteral("FROM"),
        QStringLiteral("   FILIAL"),   QStringLiteral("ORDER BY"),
        QStringLiteral("   CDFILIAL"),
    };
    // The size 30 is the length of the name field, while 52 is its displayed width; the code
    // column keeps the default display width 0.
    query.fields = {
        required(
            labelled(ntr::FieldDef::text(QStringLiteral("CDFILIAL"), 4), QStringLiteral("Código"))),
        labelled(ntr::FieldDef::text(QStringLiteral("NMFILIAL"), 30), QStringLiteral("Nome"), 52)};
}

void defineQryMetodo(TADOIBQuery &query)
{
    query.SQL = QStringList{
        QStringLiteral("SELECT"),          QStringLiteral("   CDTBMETOAVAL,"),
        QStringLiteral("   NMTBMETOAVAL"), QStringLiteral("FROM"),
        QStringLiteral("   TBMETOAVAL"),   QStringLiteral("ORDER BY"),
        QStringLiteral("   CDTBMETOAVAL"),
    };
    query.fields = {
        required(labelled(ntr::FieldDef::text(QStringLiteral("CDTBMETOAVAL"), 2),
                          QStringLiteral("Código"))),
        labelled(ntr::FieldDef::text(QStringLiteral("NMTBMETOAVAL"), 80), QStringLiteral("Nome"))};
}

void defineQryParaDiet(TADOIBQuery &query)
{
    const QStringList lines{
        QStringLiteral("SELECT IDAJUSTAPACI"),
        QStringLiteral("FROM PARADIETO"),
        QStringLiteral("WHERE"),
        QStringLiteral("   CDFILIAL = :P_CDFILIAL"),
    };
    // The one result field holds a single character, which applyPatientCodeRule compares with "S"
    // after binding the branch code.
    query.SQL = lines;
    query.fields = {ntr::FieldDef::text(QStringLiteral("IDAJUSTAPACI"), 1)};
}

void defineQryPesqPaci(TADOIBQuery &query)
{
    // The lines come from the protocol contract, so this text is changed there; no result fields
    // are declared.
    query.SQL = ntr::protocol::patientSearchLines();
}

} // namespace ntr60000
