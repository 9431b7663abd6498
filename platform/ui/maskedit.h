#pragma once

#include <QLineEdit>

#include "platform/ntrplatform_export.h"

namespace ntr {

/**
 * An input field of the criteria (a masked edit, with or without a mask). When the focus comes
 * in by Tab, Shift+Tab, a shortcut or the program (a handler or a check putting it there), the
 * whole text is selected, so what the user types replaces it. A click places the cursor; with
 * a mask, typing then overwrites from there.
 */
class NTRPLATFORM_EXPORT TMaskEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

    /**
     * Selects the whole text again when the focus came in by Tab, Shift+Tab, a shortcut or the
     * program: the exit of the control left runs after the focus came here and may have
     * rewritten this text (the patient's exit writes both dates).
     */
    void completeEntry();

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    bool m_enteredWhole = false;
};

/**
 * Puts the focus on target as the program does; a TMaskEdit has its whole text selected, also
 * when the focus was there already, so the user can type the correction at once.
 */
NTRPLATFORM_EXPORT void putFocus(QWidget *target);

} // namespace ntr
