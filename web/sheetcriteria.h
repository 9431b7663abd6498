#pragma once

#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/sheet/criteria.h"

#include <QDate>
#include <QList>
#include <QString>

namespace ntr::web {

class WebHostServices;

struct CodeName
{
    QString code;
    QString name;
};

/** The patient as the patient field validates it. */
struct ValidPatient
{
    QString code; ///< in its stored form, the branch's patient-code rule applied
    QString name;
    QDate consultation; ///< the screen's default period: from and to this day
};

/**
 * What the page may choose from, read with the screen's own statements and server calls, so
 * that the page offers nothing the screen would refuse. Each call runs for one operator, whose
 * code goes to the server as the acting operator. The sheet's rules refuse with its Refusal
 * (the message and the field it names); database and server faults throw their own errors.
 * Callable from several threads at once: each has its own data components and connection.
 */
class SheetCriteria
{
public:
    SheetCriteria(WebHostServices &services, QString reportsDirectory);

    /** NMOPERADOR; empty for a code the database does not know. */
    QString operatorName(const QString &operador);
    /** Every branch the branch field accepts for operador, in the branch search's order. */
    QList<CodeName> branches(const QString &operador);
    /** The branch's name, or the branch field's refusal. */
    QString branchName(const QString &operador, const QString &filial);
    /** The layouts the screen lists (code and title). */
    QList<CodeName> layouts() const;
    /** Patients of the registered search whose name holds nameText, any case or accent. */
    QList<CodeName>
    searchPatients(const QString &operador, const QString &filial, const QString &nameText);
    /** The patient validation with an empty code refused, after the branch's. */
    ValidPatient
    validatePatient(const QString &operador, const QString &filial, const QString &paciente);
    /**
     * The checks of Save As on criteria, after the branch field's own (its stored form and the
     * operator's permission): the first refusal, or the criteria as the report runs them (the
     * branch and patient codes in their stored form).
     */
    ntr60000::sheet::Criteria checkReport(const QString &operador,
                                          ntr60000::sheet::Criteria criteria);
    /** The rows of one list search: "tipoLaudo", "metodo" or "exame" (the latter per period). */
    QList<CodeName> codeList(const QString &operador,
                             const QString &list,
                             const QString &filial,
                             const QString &paciente,
                             const QDate &de,
                             const QDate &ate);

private:
    /** The calling thread's data components. */
    ntr60000::FichEtiqData &data();
    void actAs(const QString &operador);
    /** The branch as its field's exit leaves it; an empty one is refused. */
    void checkBranch(ntr60000::sheet::Criteria &criteria);

    WebHostServices &m_services;
    QString m_reportsDirectory;
};

/** Lower case without accents, for a search as a person types it. */
QString searchFolded(const QString &text);

} // namespace ntr::web
