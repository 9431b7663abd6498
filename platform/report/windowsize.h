#pragma once

#include <QSize>
#include <QString>

#include "platform/ntrplatform_export.h"

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace ntr {

/**
 * Sizes a top-level window before it is shown: the size the user left it at last time (kept
 * under key in the host's window settings), else preferred, never larger than the available
 * area of the screen it opens on, less room for the window manager's frame. The size is kept
 * again whenever the window is hidden. Without window settings only the fitting applies.
 */
NTRPLATFORM_EXPORT void fitAndRememberSize(QWidget *window, const QString &key, QSize preferred);

/**
 * Shrinks a top-level window (a dialog about to open) that would not fit, with its frame, in
 * the available area of its screen; one never resized takes its size hint first.
 */
NTRPLATFORM_EXPORT void fitToScreen(QWidget *window);

} // namespace ntr
