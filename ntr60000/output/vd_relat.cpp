// Vd_Relat: the report record assembly, for the criteria on the screen.
#include "ntr60000/sheet/sheetrun.h"
#include "ntr60000/shell/tfrmfichetiq.h"

#include "platform/ui/maskedit.h"

#include <QLineEdit>

namespace ntr60000 {

void TfrmFichEtiq::Vd_Relat()
{
    applyToCriteria([this](sheet::Criteria &c) {
        sheet::assembleRecords(c, *this, cdsRelat, stUltServico,
                               [this] { ntr::putFocus(medCdPaciente); });
    });
}

QString TfrmFichEtiq::suggestedReportFileName() const
{
    return sheet::suggestedFileName(criteria(), QDate::currentDate());
}

} // namespace ntr60000
