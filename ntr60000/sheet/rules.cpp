/*
 * Checks the criteria before a command and applies the changes that follow from entering a branch,
 * a patient or a code list. checkForCommand runs the command's checks in order until one throws a
 * Refusal naming its field. Checks may also adjust the criteria or reload packets, so later ones
 * work on what earlier ones left. The functions for single fields share the patient code rule with
 * those lists.
 */
#include "ntr60000/sheet/rules.h"

#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/sheet/messages.h"
#include "ntr60000/sheet/refusal.h"
#include "platform/core/regional.h"
#include "platform/db/validafilial.h"
#include "platform/hostapi/hostservices.h"

#include <span>

namespace ntr60000::sheet {

namespace {

constexpr int branchCodeWidth = 4;

using Check = void (*)(Criteria &, FichEtiqData &);

void branchGiven(Criteria &c, FichEtiqData &)
{
    if (ntr::EmptyString(c.filial))
        throw Refusal::withMessage(Field::Filial, QStringLiteral("Fil_Inf"));
}

void patientGiven(Criteria &c, FichEtiqData &)
{
    if (ntr::EmptyString(c.paciente))
        throw Refusal::withMessage(Field::Paciente, QStringLiteral("Pac_Inf"));
}

/** Reloads the patient packet; the period stays as typed. */
void patientKnown(Criteria &c, FichEtiqData &data)
{
    // Each list runs applyPatientCodeRule before this check, so the lookup uses the adjusted code.
    data.GetVDPaciente(c.filial, c.paciente);
    if (data.cdsPaciente.isEmpty())
        throw Refusal::withMessage(Field::Paciente, QStringLiteral("Pac_Cad"));
}

// An empty date passes here and is refused by startGiven or endGiven, which the list for editing a
// layout leaves out. The key stays empty because the text is built from the typed date.
void dateValidIn(const QString &typed, Field field)
{
    if (!dateValid(typed))
        throw Refusal(field, QString(), ntr::invalidDateText(typed));
}

/** The start date first, then the end date. */
void datesValid(Criteria &c, FichEtiqData &)
{
    dateValidIn(c.de, Field::DataInicial);
    dateValidIn(c.ate, Field::DataFinal);
}

void startGiven(Criteria &c, FichEtiqData &)
{
    if (!dateGiven(c.de))
        throw Refusal::withMessage(Field::DataInicial, QStringLiteral("DataIni_inf"));
}

void endGiven(Criteria &c, FichEtiqData &)
{
    if (!dateGiven(c.ate))
        throw Refusal::withMessage(Field::DataFinal, QStringLiteral("DataFin_inf"));
}

/** Equal dates pass. */
void periodInOrder(Criteria &c, FichEtiqData &)
{
    // Needs the date checks before it: an empty or impossible date would be compared as the zero
    // date. Dates are compared, not texts, so 02/01/2027 comes after 31/12/2026.
    if (!(periodDate(c.ate) >= periodDate(c.de)))
        throw Refusal::withMessage(Field::DataInicial, QStringLiteral("DataIni<DataFin"));
}

void listGiven(const CodeFilter &filter, Field field, const char *key)
{
    if (filter.listed && ntr::EmptyString(filter.codes))
        throw Refusal::withMessage(field, QLatin1String(key));
}

void methodList(Criteria &c, FichEtiqData &)
{
    listGiven(c.metodo, Field::Metodo, "Metodo_inf");
}

void reportTypeList(Criteria &c, FichEtiqData &)
{
    listGiven(c.tipoLaudo, Field::TipoLaudo, "TipoLaudo_inf");
}

void examList(Criteria &c, FichEtiqData &)
{
    listGiven(c.exame, Field::Exame, "Exame_inf");
}

// Preview tests the method list before the report-type list; Print and Save As the reverse.
constexpr Check previewChecks[]
    = {branchGiven, patientGiven,  applyPatientCodeRule, patientKnown,   datesValid, startGiven,
       endGiven,    periodInOrder, methodList,           reportTypeList, examList};
constexpr Check printChecks[]
    = {branchGiven, patientGiven,  applyPatientCodeRule, patientKnown, datesValid, startGiven,
       endGiven,    periodInOrder, reportTypeList,       methodList,   examList};
// Editing a layout leaves the period as typed: the designer opens on the records it selects.
constexpr Check reportEditChecks[]
    = {branchGiven, patientGiven, applyPatientCodeRule, patientKnown, datesValid};

// The spans point at constants of static storage and stay valid after the return.
std::span<const Check> checksOf(Command command)
{
    switch (command) {
    case Command::Preview:
        return previewChecks;
    case Command::Print:
    case Command::SaveAs:
        return printChecks;
    case Command::ReportEdit:
        break;
    }
    return reportEditChecks;
}

} // namespace

void branchExit(Criteria &criteria)
{
    // The adjusted code is stored before validation and stays even when the branch is refused.
    criteria.filial = ntr::Ajusta(criteria.filial, branchCodeWidth);
    try {
        criteria.nomeFilial = ntr::ValidaFilial(criteria.filial, ntr::Operador(), true);
    } catch (const Refusal &) {
        // A Refusal is a UserError too; without this handler the next one would wrap it again and
        // lose its key.
        throw;
    } catch (const ntr::UserError &refused) {
        throw Refusal(Field::Filial, QString(), refused.message());
    }
}

// The patient code is looked up together with the branch, so it cannot stay when the branch
// changes. Period and code lists are kept.
void branchChanged(Criteria &criteria)
{
    criteria.paciente.clear();
    criteria.nomeFilial.clear();
    criteria.nomePaciente.clear();
}

void patientChanged(Criteria &criteria)
{
    criteria.nomePaciente.clear();
}

void applyPatientCodeRule(Criteria &criteria, FichEtiqData &data)
{
    // The width comes from the field's definition, so cdsPaciente must have its fields even when
    // it has no row.
    const int width = data.cdsPaciente.fieldByName(u"CDPACIENTE").size();
    // Applies whether or not the branch uses the rule. With a width of 12, a code of 13 characters
    // is refused, while blanks around it do not count.
    if (criteria.paciente.trimmed().size() > width)
        throw Refusal::withMessage(Field::Paciente, QStringLiteral("Pac_Cad"));
    ntr::TADOIBQuery &rule = data.qryParaDiet;
    // Closed first, so that Open() runs the query with this branch's code.
    rule.Close();
    rule.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(criteria.filial);
    rule.Open();
    // Compared exactly: only "S" switches the rule on; with no row the field reads as empty.
    if (rule.FieldByName(QStringLiteral("IDAJUSTAPACI")).asString() != u"S")
        return;
    const QString stored = ntr::Ajusta(criteria.paciente, width);
    // The patient's name is cleared only when the adjustment really changes the code.
    if (stored != criteria.paciente) {
        criteria.paciente = stored;
        patientChanged(criteria);
    }
}

// Two lookups tell an unknown patient from one without a consultation. Name and period are filled
// only after both succeed; a refusal leaves the period as it was.
void validatePatient(Criteria &criteria, FichEtiqData &data, bool mustBeGiven)
{
    if (ntr::EmptyString(criteria.paciente)) {
        if (mustBeGiven)
            patientGiven(criteria, data);
        return;
    }
    applyPatientCodeRule(criteria, data);
    data.GetPaciente(criteria.filial, criteria.paciente);
    if (data.cdsVdPaciente.isEmpty())
        throw Refusal::withMessage(Field::Paciente, QStringLiteral("Pac_Cad"));
    data.GetVDPaciente(criteria.filial, criteria.paciente);
    if (data.cdsPaciente.isEmpty())
        throw Refusal::withMessage(Field::Paciente, QStringLiteral("Pac_Sem_Cons"));
    criteria.nomePaciente = data.cdsPaciente.fieldByName(u"NMPACIENTE").asString();
    const QString consultation
        = periodText(data.cdsPaciente.fieldByName(u"DTCONSPACI").asDateTime());
    // Both ends get the same date, so a consultation on 04/01/2027 gives a period of that single
    // day.
    criteria.de = consultation;
    criteria.ate = consultation;
}

// A refusal ends the loop, but adjustments made by earlier checks remain in the criteria.
void checkForCommand(Criteria &criteria, FichEtiqData &data, Command command)
{
    for (const Check check : checksOf(command))
        check(criteria, data);
}

// The switch gathers what differs between the three lists, so that one walk over the rows serves
// them all. The given codes replace the filter's earlier ones and must all be in the list.
void chooseCodes(Criteria &criteria, FichEtiqData &data, Field list, const QStringList &codes)
{
    struct Source
    {
        ntr::ClientDataSet *rows;
        const char *keyField;
        const char *titleKey;
        const char *emptyKey;
        CodeFilter *filter;
    };
    Source source{};
    switch (list) {
    case Field::TipoLaudo:
        // These rows are not loaded here; a packet that is not open is refused below just like an
        // empty one.
        source
            = {&data.cdsTipoLaudo, "CDTIPOLAUDO", "TipoLaudo", "TipoLaudo_nc", &criteria.tipoLaudo};
        break;
    case Field::Metodo:
        data.qryMetodo.Close();
        data.qryMetodo.Open();
        source
            = {&data.qryMetodo.Query(), "CDTBMETOAVAL", "MetoAval", "MetoVal_nc", &criteria.metodo};
        break;
    case Field::Exame:
        // The exam list depends on branch, patient and period, so these must be filled in before
        // the codes are chosen.
        data.GetPesqExame(criteria.filial, criteria.paciente, periodDate(criteria.de),
                          periodDate(criteria.ate));
        source = {&data.cdsPesqExame, "CDEXAME", "Exame", "Exame_nc", &criteria.exame};
        break;
    default:
        throw ntr::Error(
            QStringLiteral("O campo %1 não é uma lista de códigos.").arg(fieldId(list)));
    }
    // Set before anything can be refused: after a refusal the filter is "Lista" without codes,
    // which the command checks do not let through.
    source.filter->listed = true;
    source.filter->codes.clear();
    ntr::ClientDataSet &rows = *source.rows;
    if (!rows.active() || rows.isEmpty())
        throw Refusal::withMessage(list, QLatin1String(source.emptyKey));
    QStringList missing = codes;
    QStringList chosen;
    const QString keyField = QLatin1String(source.keyField);
    for (rows.first(); !rows.eof(); rows.next()) {
        const QString code = rows.fieldByName(keyField).asString().trimmed();
        // The result follows the order of the rows, not of the request: asking for 003 and 001
        // gives "001,003". Row codes are trimmed, the requested ones are compared as given.
        if (codes.contains(code)) {
            chosen << code;
            missing.removeAll(code);
        }
    }
    rows.first();
    // One unknown code refuses the whole choice: with 001 known and 009 not, the message names 009
    // and the filter stays empty.
    if (!missing.isEmpty())
        throw Refusal(list, QString(),
                      QStringLiteral("%1: o código %2 não está na lista.")
                          .arg(messageText(QLatin1String(source.titleKey)),
                               missing.join(QStringLiteral(", "))));
    source.filter->codes = chosen.join(u',');
}

QString reportCode()
{
    return QStringLiteral("NTR600");
}

// The directory is asked of the host at each call, so host services must be present.
QList<ntr::LayoutEntry> offeredLayouts()
{
    return ntr::listLayouts(ntr::hostServices().hostContext().reportsDirectory, reportCode());
}

} // namespace ntr60000::sheet
