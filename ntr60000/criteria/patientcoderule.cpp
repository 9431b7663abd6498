#include "ntr60000/criteria/patientcoderule.h"

#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/hostapi/hostservices.h"

#include <QLineEdit>

namespace ntr60000::internal {

void applyPatientCodeRule(TfrmFichEtiq &screen)
{
    ntr::TADOIBQuery &rule = screen.qryParaDiet;
    rule.Close();
    rule.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(screen.medCdFilial->text());
    rule.Open();
    // Compared exactly: only "S" switches the rule on; with no row the field reads as empty.
    if (rule.FieldByName(QStringLiteral("IDAJUSTAPACI")).asString() != u"S")
        return;
    const int width = screen.cdsPaciente.fieldByName(u"CDPACIENTE").size();
    screen.medCdPaciente->setText(ntr::Ajusta(screen.medCdPaciente->text(), width));
}

} // namespace ntr60000::internal
