/*
 * Lets the user pick a branch and one of its patients, then records the choice in a file and in
 * the caller's data set. choosePatientInAttendance runs the dialog and, on acceptance, passes its
 * three values to savePatientFilter. The dialog queries branches first and then the patients of
 * the current one; a later change of branch runs the patient query again. The selected items carry
 * the codes and the name, so the dialog keeps no copy of the choice.
 */
#include "host/patientfilterdialog.h"

#include "platform/data/clientdataset.h"
#include "platform/db/tadoibquery.h"
#include "platform/hostapi/hostservices.h"
#include "platform/hostapi/installpaths.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

namespace ntrhost {

namespace {

/** Fills list with "code - name" items carrying the code, from a query's two columns. */
void fillCodesAndNames(QComboBox *list,
                       ntr::TADOIBQuery &query,
                       const QString &codeField,
                       const QString &nameField)
{
    // Both callers block the list's signals around this call, since clearing and refilling change
    // the current index.
    list->clear();
    for (query.Query().first(); !query.Query().eof(); query.Query().next()) {
        const QString code = query.FieldByName(codeField).asString();
        const QString name = query.FieldByName(nameField).asString();
        list->addItem(QStringLiteral("%1 - %2").arg(code, name), code);
        // The name is also stored alone, under the role after the code's, so that nomePaciente()
        // needn't split the shown text, where a name may itself contain " - ".
        list->setItemData(list->count() - 1, name, Qt::UserRole + 1);
    }
}

} // namespace

void savePatientFilter(const QString &path,
                       const QString &filial,
                       const QString &paciente,
                       const QString &nomePaciente,
                       ntr::ClientDataSet &filter)
{
    ntr::ClientDataSet file(QStringLiteral("FILPACI"));
    file.setFieldDefs({ntr::FieldDef::text(QStringLiteral("CDFILIAL"), 4),
                       ntr::FieldDef::text(QStringLiteral("CDPACIENTE"), 12),
                       ntr::FieldDef::text(QStringLiteral("NMPACIENTE"), 80)});
    file.createDataSet();
    file.append();
    file.fieldByName(u"CDFILIAL").setAsString(filial);
    file.fieldByName(u"CDPACIENTE").setAsString(paciente);
    file.fieldByName(u"NMPACIENTE").setAsString(nomePaciente);
    file.post();
    file.saveToFile(path);
    // Runs after the file is written: if saveToFile throws, filter keeps its previous content.
    filter.setData(file.data());
}

PatientFilterDialog::PatientFilterDialog(QWidget *parent)
    : QDialog(parent)
    , m_branches(new QComboBox(this))
    , m_patients(new QComboBox(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("dlgPacienteAtendimento"));
    setWindowTitle(QStringLiteral("Paciente em atendimento"));
    m_branches->setObjectName(QStringLiteral("cbbFilial"));
    m_patients->setObjectName(QStringLiteral("cbbPaciente"));
    m_patients->setMinimumContentsLength(40);
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Gravar"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));

    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Filial:"), m_branches);
    form->addRow(QStringLiteral("&Paciente:"), m_patients);
    form->addRow(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_branches, &QComboBox::currentIndexChanged, this, &PatientFilterDialog::loadPatients);
    connect(m_patients, &QComboBox::currentIndexChanged, this,
            &PatientFilterDialog::updateOkButton);
    // The order matters: the patient query takes its branch from the list that loadBranches fills.
    // That fill is silent, so the first loadPatients has to be called here.
    loadBranches();
    loadPatients();
}

QString PatientFilterDialog::filial() const
{
    return m_branches->currentData().toString();
}

// With nothing selected, currentData() is an invalid QVariant and this gives an empty string,
// which updateOkButton and choosePatientInAttendance take as "no patient".
QString PatientFilterDialog::paciente() const
{
    return m_patients->currentData().toString();
}

QString PatientFilterDialog::nomePaciente() const
{
    return m_patients->currentData(Qt::UserRole + 1).toString();
}

void PatientFilterDialog::loadBranches()
{
    // Only the branches the logged-in operator may work on.
    ntr::TADOIBQuery query(QStringLiteral("qryFilialOperador"));
    query.SQL = {QStringLiteral("SELECT F.CDFILIAL, F.NMFILIAL"),
                 QStringLiteral("FROM FILIAL F, OPERFILI O"),
                 QStringLiteral("WHERE O.CDFILIAL = F.CDFILIAL"),
                 QStringLiteral("  AND O.CDOPERADOR = :P_CDOPERADOR"),
                 QStringLiteral("ORDER BY F.CDFILIAL")};
    query.ParamByName(QStringLiteral("P_CDOPERADOR")).setAsString(ntr::Operador());
    query.Open();
    // Held to the end of the method, so it covers setCurrentIndex too. Otherwise the first item
    // added would become current and query the patients of a branch that may be replaced two lines
    // later.
    const QSignalBlocker quiet(m_branches);
    fillCodesAndNames(m_branches, query, QStringLiteral("CDFILIAL"), QStringLiteral("NMFILIAL"));
    const int current = m_branches->findData(ntr::FiliProc());
    // findData gives -1 when the session's branch is not among the operator's; the first one is
    // then chosen. On an empty list index 0 selects nothing.
    m_branches->setCurrentIndex(current >= 0 ? current : 0);
}

void PatientFilterDialog::loadPatients()
{
    ntr::TADOIBQuery query(QStringLiteral("qryPacienteFilial"));
    query.SQL
        = {QStringLiteral("SELECT CDPACIENTE, NMPACIENTE"), QStringLiteral("FROM PACIENTE"),
           QStringLiteral("WHERE CDFILIAL = :P_CDFILIAL"), QStringLiteral("ORDER BY NMPACIENTE")};
    query.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(filial());
    query.Open();
    {
        const QSignalBlocker quiet(m_patients);
        fillCodesAndNames(m_patients, query, QStringLiteral("CDPACIENTE"),
                          QStringLiteral("NMPACIENTE"));
    }
    // The fill above emitted no signal, so the button is refreshed by hand; a branch without
    // patients leaves it disabled.
    updateOkButton();
}

void PatientFilterDialog::updateOkButton()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!paciente().isEmpty());
}

bool choosePatientInAttendance(QWidget *parent, ntr::ClientDataSet &filter)
{
    PatientFilterDialog dialog(parent);
    // The patient is checked again here, so an accepted dialog without one still writes nothing.
    if (ntr::hostServices().execDialog(dialog) != QDialog::Accepted || dialog.paciente().isEmpty())
        return false;
    savePatientFilter(ntr::patientFilterFilePath(), dialog.filial(), dialog.paciente(),
                      dialog.nomePaciente(), filter);
    return true;
}

} // namespace ntrhost
