#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "platform/ntrplatform_export.h"

namespace ntr {

/**
 * The busy indicator: a translucent overlay over a window with a turning wheel, a caption for
 * the kind of work (0 "Abrindo a tela...", 6 "Buscando os dados do relatório...", others
 * "Aguarde...") and an optional progress caption ("Consulta 3 de 12").
 *
 * While shown it covers the whole window, follows its size and swallows mouse, wheel and key
 * input meant for the window or its children (an application event filter), without moving
 * the focus, so no exit handler runs. The wheel turns from a timer while the event loop runs;
 * the work it covers is synchronous, so start() and setProgress() also repaint at once
 * (QWidget::repaint, with the wheel advanced to the elapsed time). A worker between server
 * calls calls ShowAviProgress, the host forwards it to setProgress, and the overlay is drawn
 * anew without any user input being processed.
 *
 * Being translucent, every repaint of the overlay repaints the window under it, which costs far
 * more than one step of a fast batch; so after the first paint only the box in the middle is
 * repainted (the shade around it does not change), and setProgress repaints at most once per
 * progress interval: often enough for the eye, and what is drawn is always the latest caption.
 *
 * The host creates one per window in showBusy and stops it in hideBusy.
 */
class NTRPLATFORM_EXPORT BusyOverlay : public QWidget
{
    Q_OBJECT

public:
    /** Progress repaints at most every this many milliseconds by default. */
    static constexpr int defaultProgressIntervalMs = 50;

    explicit BusyOverlay(QWidget *covered, int progressIntervalMs = defaultProgressIntervalMs);
    ~BusyOverlay() override;

    static QString captionForKind(int kind);

    /** Shows the overlay with the caption of kind; the progress caption is cleared. */
    void start(int kind);
    void setProgress(const QString &text);
    void stop();
    bool isActive() const { return m_active; }
    const QString &caption() const { return m_caption; }
    const QString &progress() const { return m_progress; }
    /** The progress caption the last paint drew. */
    const QString &shownProgress() const { return m_shownProgress; }
    QWidget *covered() const { return m_covered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect boxRect() const;

    QPointer<QWidget> m_covered;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_sincePaint;
    int m_progressIntervalMs;
    QString m_caption;
    QString m_progress;
    QString m_shownProgress;
    bool m_active = false;
};

/**
 * Shows the host's busy indicator for a scope: ActiveShowAvi(window, kind) in the constructor,
 * DeactiveShowAvi in the destructor, on the normal and on the error path.
 */
class NTRPLATFORM_EXPORT BusyScope
{
public:
    BusyScope(QWidget *window, int kind);
    ~BusyScope();
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
};

} // namespace ntr
