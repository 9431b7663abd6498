// Vd_Relat: the report record assembly, fed from the screen's controls.
#include "ntr60000/record/reportassembly.h"
#include "ntr60000/shell/tfrmfichetiq.h"

#include "platform/hostapi/hostservices.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/maskedit.h"

#include <QLineEdit>
#include <QRadioButton>

namespace ntr60000 {

namespace {

/** The assembly's view of the screen: every value read from the controls when asked. */
class ScreenInputs : public AssemblyInputs
{
public:
    ScreenInputs(TfrmFichEtiq &screen, QString &examList)
        : m_screen(screen)
        , m_examList(examList)
    {}

    QString branchCode() const override { return m_screen.medCdFilial->text(); }
    QString patientCode() const override { return m_screen.medCdPaciente->text(); }
    QDateTime periodStart() const override { return m_screen.depDataConsulta->GetDate(); }
    QDateTime periodEnd() const override { return m_screen.depFinConsulta->GetDate(); }
    bool examListSelected() const override { return m_screen.rbtListaExame->isChecked(); }
    QString &examList() override { return m_examList; }
    QWidget *mainWindow() const override { return ntr::hostServices().mainWindow(); }
    QString patientRequiredMessage() const override
    {
        return m_screen.msgPadrao.Msg(QStringLiteral("Pac_Inf"));
    }
    void focusPatientField() override { ntr::putFocus(m_screen.medCdPaciente); }

private:
    TfrmFichEtiq &m_screen;
    QString &m_examList;
};

} // namespace

void TfrmFichEtiq::Vd_Relat()
{
    ScreenInputs inputs(*this, stListaExame);
    ReportAssembly(inputs, *this, cdsRelat, stUltServico).run();
}

} // namespace ntr60000
