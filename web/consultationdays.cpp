/*
 * Finds the span of a patient's consultations with one MIN/MAX query, retried once on a reopened
 * connection. Nothing is returned when the patient has none; a second failure is thrown as
 * DatabaseError.
 */
#include "web/consultationdays.h"

#include "platform/core/errors.h"
#include "platform/db/dtmdbgeral.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ntr::web {

namespace {

/** A timestamp as the drivers give it: a date-time, or ISO text from SQLite. */
QDate dayOf(const QVariant &value)
{
    // Text that does not parse as a date-time still gives its day if the first ten characters are
    // an ISO date such as "2024-03-05". Anything else gives an invalid QDate.
    const QDateTime moment = value.toDateTime();
    return moment.isValid() ? moment.date()
                            : QDate::fromString(value.toString().left(10), Qt::ISODate);
}

} // namespace

std::optional<ConsultationDays>
consultationDays(TdtmDBGeral &module, const QString &filial, const QString &paciente)
{
    for (int attempt = 1;; ++attempt) {
        QSqlQuery query(module.adcGeral());
        query.setForwardOnly(true);
        const bool ran
            = query.prepare(QStringLiteral("SELECT MIN(DTCONSPACI), MAX(DTCONSPACI) FROM CONSPACI "
                                           "WHERE CDFILIAL = ? AND CDPACIENTE = ?"))
              && (query.addBindValue(filial), query.addBindValue(paciente), query.exec());
        if (ran) {
            // An aggregate without GROUP BY returns one row even when no record matches, so "no
            // consultations" shows as NULL in the first column and not as a missing row.
            if (!query.next() || query.value(0).isNull())
                return std::nullopt;
            return ConsultationDays{dayOf(query.value(0)), dayOf(query.value(1))};
        }
        if (attempt == 2)
            throw DatabaseError(QStringLiteral("Erro do banco de dados ao ler as consultas: %1")
                                    .arg(query.lastError().text()));
        // A connection the database server dropped is opened anew, once.
        module.reopen();
    }
}

} // namespace ntr::web
