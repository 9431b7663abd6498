#pragma once

#include <QDialog>
#include <QString>

QT_BEGIN_NAMESPACE
class QComboBox;
class QDialogButtonBox;
QT_END_NAMESPACE

namespace ntr {
class ClientDataSet;
}

namespace ntrhost {

/**
 * Writes the patient filter file: a saved data set with one record of CDFILIAL (text 4),
 * CDPACIENTE (text 12) and NMPACIENTE (text 80), then loads it into filter (the host's
 * cdsFiltro), so both say the same. Throws ntr::DataError naming the file when it cannot be
 * written.
 */
void savePatientFilter(const QString &path,
                       const QString &filial,
                       const QString &paciente,
                       const QString &nomePaciente,
                       ntr::ClientDataSet &filter);

/**
 * "Paciente em atendimento": picks a branch the operator may use (FILIAL through OPERFILI) and
 * one of its patients (PACIENTE), from the host's shared database.
 */
class PatientFilterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PatientFilterDialog(QWidget *parent = nullptr);

    QComboBox *branchList() const { return m_branches; }
    QComboBox *patientList() const { return m_patients; }
    QString filial() const;
    QString paciente() const;
    QString nomePaciente() const;

private:
    void loadBranches();
    void loadPatients();
    void updateOkButton();

    QComboBox *m_branches;
    QComboBox *m_patients;
    QDialogButtonBox *m_buttons;
};

/**
 * Runs the dialog (through the host services) and, when accepted, saves the choice to
 * ntr::patientFilterFilePath() and into filter. Returns whether a patient was saved.
 */
bool choosePatientInAttendance(QWidget *parent, ntr::ClientDataSet &filter);

} // namespace ntrhost
