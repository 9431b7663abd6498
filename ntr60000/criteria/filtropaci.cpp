// The criteria fill of the first activation: the host's current branch, or branch and patient
// from the host's patient filter file.

#include "ntr60000/shell/moduleentry.h"
#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/core/errors.h"
#include "platform/data/datasetholder.h"
#include "platform/hostapi/hostservices.h"
#include "platform/hostapi/installpaths.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/maskedit.h"

#include <QFileInfo>
#include <QLineEdit>

namespace ntr60000 {

namespace {

/** The host modules that keep a patient filter file for this screen. */
bool usesFilterFile(quint8 module)
{
    return module == 10 || module == 11;
}

/** The host's filter data set, owned by its main window under the name "cdsFiltro". */
ntr::ClientDataSet &hostFilterDataSet(quint8 module)
{
    QWidget *mainWindow = ntr::hostServices().mainWindow();
    auto *holder = mainWindow ? mainWindow->findChild<ntr::DataSetHolder *>(
                       QStringLiteral("cdsFiltro"), Qt::FindDirectChildrenOnly)
                              : nullptr;
    if (!holder)
        throw ntr::Error(QStringLiteral("A janela principal do sistema não tem o conjunto de "
                                        "dados de filtro de paciente (cdsFiltro), exigido pelo "
                                        "módulo ativo %1. Avise o suporte do sistema.")
                             .arg(module));
    return holder->dataSet();
}

void emptyOrCreate(ntr::ClientDataSet &filter)
{
    if (filter.active())
        filter.emptyDataSet();
    else
        filter.createDataSet();
}

/** Loads the file; every fault is reported with the file's path, so the user can fix it. */
void loadFilterFile(ntr::ClientDataSet &filter, const QString &path)
{
    try {
        emptyOrCreate(filter);
        filter.loadFromFile(path);
    } catch (const ntr::DataError &error) {
        if (error.message().contains(path))
            throw;
        throw ntr::DataError(QStringLiteral("O arquivo de filtro de paciente '%1' não pôde ser "
                                            "usado: %2")
                                 .arg(path, error.message()));
    }
    for (const QString &name : {QStringLiteral("CDFILIAL"), QStringLiteral("CDPACIENTE")}) {
        if (filter.fieldIndex(name) < 0)
            throw ntr::DataError(QStringLiteral("O arquivo de filtro de paciente '%1' não tem o "
                                                "campo %2.")
                                     .arg(path, name));
    }
}

} // namespace

void TfrmFichEtiq::FiltroPaci()
{
    const quint8 module = ntr::ModuloAtiv();
    if (usesFilterFile(module)) {
        ntr::ClientDataSet &filter = hostFilterDataSet(module);
        emptyOrCreate(filter);
        stPath = ntr::patientFilterFilePath();
        if (QFileInfo::exists(stPath)) {
            loadFilterFile(filter, stPath);
            medCdFilial->setText(filter.fieldByName(u"CDFILIAL").asString());
            medCdFilialExit();
            medCdPaciente->setText(filter.fieldByName(u"CDPACIENTE").asString());
            medCdPacienteExit();
            ntr::putFocus(depDataConsulta);
            return;
        }
    }
    medCdFilial->setText(ntr::FiliProc());
    edtNmFilial->setText(ntr::NomeFiliProc());
    // Runs before the fixed-branch setting disables the branch field, so it is enabled here.
    ntr::putFocus(medCdFilial->isEnabled() ? medCdFilial : medCdPaciente);
}

} // namespace ntr60000
