#include "platform/ui/errorboundary.h"

#include "platform/core/errors.h"
#include "platform/hostapi/hostservices.h"
#include "platform/ui/maskedit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QList>
#include <QScopedValueRollback>
#include <QThread>
#include <QWidget>

#include <utility>

namespace ntr {

namespace {

// Event-loop levels of the guards now running, innermost last. Everything runs on the UI
// thread, so one list serves.
QList<int> &runningGuards()
{
    static QList<int> levels;
    return levels;
}

int currentLoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

void show(const QString &text)
{
    try {
        hostServices().showError(text);
    } catch (...) {
        // Without a host there is nobody to show it to; never let it escape into Qt.
        qWarning().noquote() << text;
    }
}

bool handlerMoving = false;

std::exception_ptr &deferredError()
{
    static std::exception_ptr error;
    return error;
}

void raiseDeferredError()
{
    if (std::exception_ptr error = std::exchange(deferredError(), nullptr))
        std::rethrow_exception(error);
}

class GuardFrame
{
public:
    GuardFrame() { runningGuards().append(currentLoopLevel()); }
    ~GuardFrame() { runningGuards().removeLast(); }
    GuardFrame(const GuardFrame &) = delete;
    GuardFrame &operator=(const GuardFrame &) = delete;
};

} // namespace

bool insideGuard()
{
    const QList<int> &levels = runningGuards();
    return !levels.isEmpty() && levels.last() == currentLoopLevel();
}

void deferError(std::exception_ptr error)
{
    if (!deferredError())
        deferredError() = std::move(error);
}

void moveFocus(QWidget *target)
{
    {
        const QScopedValueRollback moving(handlerMoving, true);
        putFocus(target);
    }
    raiseDeferredError();
}

bool handlerMovingFocus()
{
    return handlerMoving;
}

void runGuarded(const std::function<void()> &handler)
{
    if (insideGuard()) {
        // The outer guard of this loop level shows whatever escapes, once.
        GuardFrame frame;
        handler();
        return;
    }
    GuardFrame frame;
    try {
        try {
            handler();
        } catch (...) {
            // The handler's own error ends the action; one kept from a focus move the handler
            // made while reporting it (putting the focus back) is not shown as well.
            deferredError() = nullptr;
            throw;
        }
        raiseDeferredError();
    } catch (const Error &error) {
        show(error.message());
    } catch (const std::exception &error) {
        show(QString::fromUtf8(error.what()));
    } catch (...) {
        show(QStringLiteral("Ocorreu um erro inesperado. A operação foi interrompida."));
    }
}

} // namespace ntr
