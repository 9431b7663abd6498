#pragma once

#include <QtGlobal>

#include <functional>

#include "platform/ntrplatform_export.h"

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace ntr {

/**
 * The error boundary of every handler entered from Qt (exit, key press, change, click,
 * activation, close, the search buttons and the commands). Runs handler; an ntr::Error
 * (UserError included) or std::exception it throws is handed, once, to
 * hostServices().showError with its message; any other exception shows a generic Portuguese
 * message. Nothing escapes, so no exception crosses Qt's event loop.
 *
 * A guard entered while another guard of the same event-loop level is running (a handler that
 * clicks a button or calls another guarded handler directly) does not show the error: it
 * rethrows it, so the outer guard shows it once and the outer action ends too. A guard entered
 * from a nested event loop (a modal dialog's exec()) shows the error itself, because
 * rethrowing would cross that loop.
 */
NTRPLATFORM_EXPORT void runGuarded(const std::function<void()> &handler);

/**
 * True while a guard runs at the current event-loop level: whatever happens now (a focus move
 * above all) is the program's doing, not the user's.
 */
NTRPLATFORM_EXPORT bool insideGuard();

} // namespace ntr
