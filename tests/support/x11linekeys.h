#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

namespace ntr::test {

/**
 * Makes a control keep Ctrl+E for itself, as every line edit does under X11's key scheme (end
 * of line): the offscreen platform uses Windows' scheme, where nothing claims Ctrl+E. Installed
 * on the control like its own handling, behind the filters the code under test puts there.
 */
class X11LineKeys : public QObject
{
public:
    explicit X11LineKeys(QObject *control)
        : QObject(control)
    {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_E || key->modifiers() != Qt::ControlModifier)
            return false;
        key->accept();
        return true;
    }
};

} // namespace ntr::test
