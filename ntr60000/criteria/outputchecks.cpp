// The checks that every output command runs on the criteria before it assembles the report:
// the sheet's own, in the command's order; the first refusal focuses its control.

#include "ntr60000/sheet/rules.h"
#include "ntr60000/shell/tfrmfichetiq.h"

namespace ntr60000 {

void TfrmFichEtiq::checkCriteriaForPreview()
{
    applyToCriteria(
        [this](sheet::Criteria &c) { sheet::checkForCommand(c, *this, sheet::Command::Preview); });
}

void TfrmFichEtiq::checkCriteriaForPrint()
{
    applyToCriteria(
        [this](sheet::Criteria &c) { sheet::checkForCommand(c, *this, sheet::Command::Print); });
}

void TfrmFichEtiq::checkCriteriaForSalvarComo()
{
    applyToCriteria(
        [this](sheet::Criteria &c) { sheet::checkForCommand(c, *this, sheet::Command::SaveAs); });
}

void TfrmFichEtiq::checkCriteriaForReportEdit()
{
    applyToCriteria([this](sheet::Criteria &c) {
        sheet::checkForCommand(c, *this, sheet::Command::ReportEdit);
    });
}

} // namespace ntr60000
