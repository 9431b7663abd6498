#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace ntr {
class TdtmDBGeral;
}

namespace ntr::web {

/** The first and the last day a patient has consultations on. */
struct ConsultationDays
{
    QDate first;
    QDate last;
};

/**
 * Read from the patient's consultations on the module's connection (its thread's); nothing
 * when there is none. Only for a patient the patient field has accepted for the operator.
 */
std::optional<ConsultationDays>
consultationDays(TdtmDBGeral &module, const QString &filial, const QString &paciente);

} // namespace ntr::web
