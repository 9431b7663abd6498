/*
 * Answers what the page may choose from by running the sheet's own queries and rules. Calls made
 * for an operator first name him through actAs(), then use the calling thread's components from
 * data(). Where a branch must be valid, checkBranch() comes before any patient or report check, so
 * its refusal is the one reported. Rows leave as CodeName copies, so a result stays good when the
 * next call on the thread refills the datasets.
 */
#include "web/sheetcriteria.h"

#include "ntr60000/sheet/refusal.h"
#include "ntr60000/sheet/rules.h"
#include "platform/db/validafilial.h"
#include "platform/hostapi/hostservices.h"
#include "platform/net/serversearch.h"
#include "platform/report/layoutfile.h"
#include "web/fielderror.h"
#include "web/webhostservices.h"

namespace ntr::web {

namespace {

namespace sheet = ntr60000::sheet;

QList<CodeName> rowsOf(ClientDataSet &dataSet, QStringView codeField, QStringView nameField)
{
    QList<CodeName> rows;
    for (dataSet.first(); !dataSet.eof(); dataSet.next())
        rows.append(
            {dataSet.fieldByName(codeField).asString(), dataSet.fieldByName(nameField).asString()});
    // Back to the first row, because the dataset outlives this call and later code may read its
    // current record.
    dataSet.first();
    return rows;
}

} // namespace

QString searchFolded(const QString &text)
{
    // Decomposing splits "ã" into "a" and a combining mark, and the mark is dropped: "JOÃO"
    // becomes "joao". Both sides of a comparison must be folded this way.
    QString folded;
    for (const QChar ch : text.normalized(QString::NormalizationForm_D))
        if (ch.category() != QChar::Mark_NonSpacing)
            folded.append(ch.toCaseFolded());
    return folded;
}

SheetCriteria::SheetCriteria(WebHostServices &services, QString reportsDirectory)
    : m_services(services)
    , m_reportsDirectory(std::move(reportsDirectory))
{}

ntr60000::FichEtiqData &SheetCriteria::data()
{
    // Each HTTP thread has its own connection to the server, and its own packets.
    thread_local struct
    {
        // One slot per thread serves every SheetCriteria: a call through another object replaces
        // the data, so a reference from data() must not be kept between calls. The owner is only
        // compared, never dereferenced.
        const SheetCriteria *owner = nullptr;
        std::unique_ptr<ntr60000::FichEtiqData> data;
    } own;
    if (own.owner != this || !own.data) {
        own.owner = this;
        own.data = std::make_unique<ntr60000::FichEtiqData>();
    }
    return *own.data;
}

void SheetCriteria::actAs(const QString &operador)
{
    m_services.setOperator(operador);
}

QString SheetCriteria::operatorName(const QString &operador)
{
    TADOIBQuery query(QStringLiteral("qryOperador"));
    query.SQL = {QStringLiteral("SELECT NMOPERADOR"), QStringLiteral("FROM OPERADOR"),
                 QStringLiteral("WHERE CDOPERADOR = :P_CDOPERADOR")};
    query.ParamByName(QStringLiteral("P_CDOPERADOR")).setAsString(operador);
    query.Open();
    // A known operator whose name is blank also gives an empty string, so the caller cannot tell
    // him from an unknown one.
    return query.Query().isEmpty() ? QString()
                                   : query.FieldByName(QStringLiteral("NMOPERADOR")).asString();
}

QList<CodeName> SheetCriteria::branches(const QString &operador)
{
    actAs(operador);
    // Closed first so that the statement runs again; the component lives on with its thread and
    // may still hold an earlier call's rows.
    data().qryFilial.Close();
    data().qryFilial.Open();
    QList<CodeName> permitted;
    for (const CodeName &branch : rowsOf(data().qryFilial.Query(), u"CDFILIAL", u"NMFILIAL")) {
        // Only a UserError counts as a refusal and skips the branch; any other error ends the
        // whole call.
        try {
            ValidaFilial(branch.code, operador, true);
            permitted.append(branch);
        } catch (const UserError &) {
            // A branch the branch field would refuse is not offered.
        }
    }
    return permitted;
}

void SheetCriteria::checkBranch(sheet::Criteria &criteria)
{
    if (EmptyString(criteria.filial))
        throw sheet::Refusal::withMessage(sheet::Field::Filial, QStringLiteral("Fil_Inf"));
    // Works on criteria in place: branchName() reads the name it leaves there, and the later
    // checks go on with the branch as it stands afterwards.
    sheet::branchExit(criteria);
}

QString SheetCriteria::branchName(const QString &operador, const QString &filial)
{
    actAs(operador);
    sheet::Criteria criteria;
    criteria.filial = filial;
    checkBranch(criteria);
    return criteria.nomeFilial;
}

QList<CodeName> SheetCriteria::layouts() const
{
    QList<CodeName> layouts;
    for (const LayoutEntry &entry : listLayouts(m_reportsDirectory, sheet::reportCode()))
        layouts.append({entry.code, entry.title});
    return layouts;
}

QList<CodeName> SheetCriteria::searchPatients(const QString &operador,
                                              const QString &filial,
                                              const QString &nameText)
{
    // Called for its refusal and for naming the operator; the name it returns is not needed.
    branchName(operador, filial);
    loadServerSearch(data().cdsPaciente, data().qryPesqPaci.SQL,
                     SQLParams({QStringLiteral("P_CDFILIAL"), Ajusta(filial, 4)}));
    // The search loads the branch's patients and the name is matched here, where accents can be
    // folded: " jose" finds "José". A blank text is contained in every name, so it returns them
    // all.
    const QString wanted = searchFolded(nameText.trimmed());
    QList<CodeName> found;
    for (const CodeName &patient : rowsOf(data().cdsPaciente, u"CDPACIENTE", u"NMPACIENTE"))
        if (searchFolded(patient.name).contains(wanted))
            found.append(patient);
    return found;
}

ValidPatient SheetCriteria::validatePatient(const QString &operador,
                                            const QString &filial,
                                            const QString &paciente)
{
    actAs(operador);
    sheet::Criteria criteria;
    criteria.filial = filial;
    criteria.paciente = paciente;
    checkBranch(criteria);
    sheet::validatePatient(criteria, data(), true);
    // Nothing here sets criteria.de, so the date is what the validation left in it.
    return {criteria.paciente, criteria.nomePaciente, sheet::periodDate(criteria.de).date()};
}

sheet::Criteria SheetCriteria::checkReport(const QString &operador, sheet::Criteria criteria)
{
    actAs(operador);
    // The checks rewrite this copy, so the caller must go on with the returned criteria, not the
    // ones passed in.
    checkBranch(criteria);
    sheet::checkForCommand(criteria, data(), sheet::Command::SaveAs);
    return criteria;
}

QList<CodeName> SheetCriteria::codeList(const QString &operador,
                                        const QString &list,
                                        const QString &filial,
                                        const QString &paciente,
                                        const QDate &de,
                                        const QDate &ate)
{
    actAs(operador);
    if (list == u"tipoLaudo") {
        data().GetTipoLaudo();
        return rowsOf(data().cdsTipoLaudo, u"CDTIPOLAUDO", u"NMTIPOLAUDO");
    }
    if (list == u"metodo") {
        data().qryMetodo.Close();
        data().qryMetodo.Open();
        return rowsOf(data().qryMetodo.Query(), u"CDTBMETOAVAL", u"NMTBMETOAVAL");
    }
    if (list == u"exame") {
        // As the exam search: the branch, patient and period as given, nothing checked first.
        // An empty date goes as the date edit reads it: the zero date.
        const auto day = [](const QDate &date) {
            return QDateTime(date.isValid() ? date : QDate(1899, 12, 30), QTime(0, 0));
        };
        // Both ends go as midnight at the start of their day, the closing date included.
        data().GetPesqExame(filial, paciente, day(de), day(ate));
        return rowsOf(data().cdsPesqExame, u"CDEXAME", u"NMEXAME");
    }
    // An unknown name is an error rather than an empty list, which would look like a search
    // without rows.
    throw FieldError(QStringLiteral("A lista \"%1\" não existe.").arg(list), QString());
}

} // namespace ntr::web
