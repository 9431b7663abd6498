#include "platform/ui/busyoverlay.h"

#include "platform/hostapi/hostservices.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>

namespace ntr {

namespace {

constexpr int spokes = 12;
constexpr int msPerSpoke = 80;

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

const QColor shade(0, 0, 0, 90);

} // namespace

// The overlay is a child of the covered window, and the timer asks only for the box to be redrawn,
// never the shade.
BusyOverlay::BusyOverlay(QWidget *covered, int progressIntervalMs)
    : QWidget(covered)
    , m_covered(covered)
    , m_progressIntervalMs(progressIntervalMs)
{
    setObjectName(QStringLiteral("ntrBusyOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFocusPolicy(Qt::NoFocus);
    hide();
    m_timer.setInterval(msPerSpoke);
    connect(&m_timer, &QTimer::timeout, this, [this] { update(boxRect()); });
}

BusyOverlay::~BusyOverlay()
{
    stop();
}

QString BusyOverlay::captionForKind(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("Abrindo a tela...");
    case 6:
        return QStringLiteral("Buscando os dados do relatório...");
    default:
        return QStringLiteral("Aguarde...");
    }
}

// Calls do not nest: a second start() while active replaces the caption and clears the progress
// but keeps the filters and the wheel's clock, and a single stop() ends it.
void BusyOverlay::start(int kind)
{
    if (!m_covered)
        return;
    m_caption = captionForKind(kind);
    m_progress.clear();
    if (!m_active) {
        m_active = true;
        qApp->installEventFilter(this);
        m_covered->installEventFilter(this);
        m_clock.start();
        m_timer.start();
    }
    setGeometry(m_covered->rect());
    raise();
    show();
    // The caption may change the box's width, and the shade is new: all of it.
    if (isVisible())
        repaint();
}

// The text is stored even when no repaint follows, so the next paint shows the latest one. With an
// interval of 50 ms, calls 20, 40 and 60 ms after a paint repaint only at 60, and that paint
// restarts the count.
void BusyOverlay::setProgress(const QString &text)
{
    m_progress = text;
    if (m_active && isVisible() && m_sincePaint.isValid()
        && m_sincePaint.elapsed() >= m_progressIntervalMs)
        repaint(boxRect());
}

void BusyOverlay::stop()
{
    if (!m_active)
        return;
    m_active = false;
    m_timer.stop();
    qApp->removeEventFilter(this);
    if (m_covered)
        m_covered->removeEventFilter(this);
    hide();
}

// Only the caption widens the box; a long progress text wraps instead. A caption 120 pixels wide
// gives 220, raised to the minimum of 260, while one of 200 gives 300.
QRect BusyOverlay::boxRect() const
{
    const int boxWidth = qMax(260, fontMetrics().horizontalAdvance(m_caption) + 100);
    const int boxHeight = 72;
    return QRect(rect().center() - QPoint(boxWidth / 2, boxHeight / 2), QSize(boxWidth, boxHeight));
}

bool BusyOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_covered && event->type() == QEvent::Resize) {
        setGeometry(m_covered->rect());
        return false;
    }
    // The widget check must come before the cast below, because an application filter also sees
    // events for objects that are not widgets.
    if (!m_active || !isInput(event->type()) || !watched->isWidgetType())
        return false;
    // Swallow input for the covered window and everything inside it; other windows (a message
    // box the work raised) keep theirs.
    auto *widget = static_cast<QWidget *>(watched);
    return m_covered && (widget == m_covered || m_covered->isAncestorOf(widget));
}

void BusyOverlay::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), shade);
    const QRect box = boxRect();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(box, 8, 8);

    const QPointF centre(box.left() + 36, box.center().y() + 0.5);
    // A turn takes 12 * 80 = 960 ms. At 400 ms lead is 5: spoke 5 gets the faintest alpha, 0.15,
    // and spoke 4 gets (4 - 5 + 12) % 12 = 11, hence 0.15 + 0.85 = 1.0. Adding spokes keeps the
    // remainder from going negative.
    const int lead = int(m_clock.elapsed() / msPerSpoke) % spokes;
    const QColor ink = palette().color(QPalette::Highlight);
    for (int i = 0; i < spokes; ++i) {
        QColor colour = ink;
        colour.setAlphaF(0.15 + 0.85 * ((i - lead + spokes) % spokes) / (spokes - 1.0));
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * M_PI * i / spokes;
        const QPointF direction(qCos(angle), qSin(angle));
        painter.drawLine(centre + 7 * direction, centre + 15 * direction);
    }

    painter.setPen(palette().color(QPalette::WindowText));
    const QRect textArea = box.adjusted(64, 8, -12, -8);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     m_progress.isEmpty() ? m_caption : m_caption + u'\n' + m_progress);
    // A paint that touched only part of the box does not count as having shown the progress, so it
    // must not delay the next repaint.
    if (event->rect().contains(box)) {
        m_shownProgress = m_progress;
        m_sincePaint.start();
    }
}

// If ActiveShowAvi throws, the object was never constructed and the destructor's DeactiveShowAvi
// does not run.
BusyScope::BusyScope(QWidget *window, int kind)
{
    ActiveShowAvi(window, kind);
}

BusyScope::~BusyScope()
{
    try {
        DeactiveShowAvi();
    } catch (...) {
        // A destructor must not throw; without a host there is no indicator to hide.
    }
}

} // namespace ntr
