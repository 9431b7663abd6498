#include "platform/ui/maskedit.h"

#include <QFocusEvent>

namespace ntr {

namespace {

bool selectsWholeText(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        return true;
    default:
        // A click places the cursor; coming back from a message box, a popup or another
        // window keeps the selection and the cursor as they were.
        return false;
    }
}

} // namespace

void TMaskEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (selectsWholeText(event->reason())) {
        m_enteredWhole = true;
        selectAll();
    } else if (event->reason() == Qt::MouseFocusReason) {
        m_enteredWhole = false;
    }
}

void TMaskEdit::completeEntry()
{
    if (m_enteredWhole && hasFocus())
        selectAll();
}

void putFocus(QWidget *target)
{
    auto *edit = qobject_cast<TMaskEdit *>(target);
    if (edit && edit->hasFocus()) {
        edit->selectAll();
        return;
    }
    target->setFocus(Qt::OtherFocusReason);
}

} // namespace ntr
