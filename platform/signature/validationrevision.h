#pragma once

#include "platform/ntrplatform_export.h"

#include <QByteArray>

namespace ntr {

/**
 * Whether everything after signedEnd (the end of a signature's byte range) is revisions that
 * only add validation data: new objects that are the DSS dictionary or plain data streams, and
 * the catalog written again with nothing but a /DSS entry more. Any other change, an object
 * of the signed revisions written again included, answers false.
 */
NTRPLATFORM_EXPORT bool onlyValidationDataAfter(const QByteArray &pdf, qint64 signedEnd);

} // namespace ntr
