/*
 * Gives a window its opening size and stores that size again when the window is hidden.
 * fitAndRememberSize picks the stored or the preferred size, bounds it to the screen, and only
 * then attaches a SizeKeeper, an event filter owned by the window; fitToScreen does the bounding
 * alone. Reading and writing build the same settings key, so what the filter stores is what the
 * next opening finds.
 */
#include "platform/report/windowsize.h"

#include "platform/hostapi/hostservices.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace ntr {

namespace {

// Room left around a window for the frame and title bar the window manager adds.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

// Null without host services; callers test it and then neither read nor store a size.
QSettings *windowSettings()
{
    return hasHostServices() ? hostServices().windowSettings() : nullptr;
}

QString settingsKey(const QString &key)
{
    return QStringLiteral("janelas/%1/tamanho").arg(key);
}

/** Keeps the window's size under its key each time the window is hidden. */
class SizeKeeper : public QObject
{
public:
    SizeKeeper(QWidget *window, QString key)
        : QObject(window)
        , m_key(std::move(key))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Comparing with parent() makes the cast to QWidget valid.
        if (event->type() == QEvent::Hide && watched == parent()) {
            if (QSettings *settings = windowSettings())
                settings->setValue(settingsKey(m_key), static_cast<QWidget *>(watched)->size());
        }
        return false;
    }

private:
    QString m_key;
};

QScreen *screenOf(const QWidget *window)
{
    // A child window is measured against the screen of the window it belongs to.
    const QWidget *anchor = window->parentWidget() ? window->parentWidget()->window() : window;
    QScreen *screen = anchor->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

QSize boundedToScreen(const QWidget *window, QSize size)
{
    // An available area of 1920 x 1040 leaves at most 1904 x 992.
    if (const QScreen *screen = screenOf(window))
        return size.boundedTo(screen->availableGeometry().size()
                              - QSize(kFrameWidth, kFrameHeight));
    return size;
}

} // namespace

void fitAndRememberSize(QWidget *window, const QString &key, QSize preferred)
{
    QSize size = preferred;
    if (QSettings *settings = windowSettings()) {
        const QSize kept = settings->value(settingsKey(key)).toSize();
        if (kept.isValid() && !kept.isEmpty())
            size = kept;
    }
    window->resize(boundedToScreen(window, size));
    new SizeKeeper(window, key);
}

void fitToScreen(QWidget *window)
{
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QSize size = boundedToScreen(window, window->size());
    if (size != window->size())
        window->resize(size);
}

} // namespace ntr
