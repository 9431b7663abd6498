#pragma once

#include <QtGlobal>

#include <exception>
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

/** True while a guard runs at the current event-loop level. */
NTRPLATFORM_EXPORT bool insideGuard();

/**
 * Keeps an error raised where it must not unwind (inside Qt's own code, such as a focus change
 * that runs an exit handler) for the running guard: moveFocus() raises it when the focus move
 * returns, else the guard shows it when its handler ends normally; a handler that fails itself
 * shows its own error only. Only the first one is kept.
 */
void deferError(std::exception_ptr error);

/**
 * Moves the focus to target, as a handler does before it reports a failure (putFocus: a field's
 * whole text is selected for the correction). When the move ran another control's exit handler
 * and that failed, its error is raised here, so it ends the handler that moved the focus, as if
 * the exit had been called directly.
 */
NTRPLATFORM_EXPORT void moveFocus(QWidget *target);

/**
 * True while moveFocus moves the focus: the control being left is left by a handler (reporting
 * a failure, or placing the user), not by the user.
 */
NTRPLATFORM_EXPORT bool handlerMovingFocus();

} // namespace ntr
