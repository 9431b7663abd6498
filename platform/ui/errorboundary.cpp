#include "platform/ui/errorboundary.h"

#include "platform/core/errors.h"
#include "platform/hostapi/hostservices.h"

#include <QDebug>
#include <QList>
#include <QThread>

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
        handler();
    } catch (const Error &error) {
        show(error.message());
    } catch (const std::exception &error) {
        show(QString::fromUtf8(error.what()));
    } catch (...) {
        show(QStringLiteral("Ocorreu um erro inesperado. A operação foi interrompida."));
    }
}

} // namespace ntr
