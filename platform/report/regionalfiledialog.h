#pragma once

#include "platform/ntrplatform_export.h"

QT_BEGIN_NAMESPACE
class QFileDialog;
QT_END_NAMESPACE

namespace ntr {

/**
 * Readies Qt's own file dialog (DontUseNativeDialog) for the user: sizes, types and dates of
 * the files in Portuguese and in the regional format (Qt reads them from the machine's locale,
 * and its translations lack the types), and room for every caption, the places beside the
 * list and the list's headings included.
 */
NTRPLATFORM_EXPORT void prepareFileDialog(QFileDialog &dialog);

} // namespace ntr
