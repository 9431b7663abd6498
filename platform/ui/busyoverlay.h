#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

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
 * The host creates one per window in showBusy and stops it in hideBusy.
 */
class BusyOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit BusyOverlay(QWidget *covered);
    ~BusyOverlay() override;

    static QString captionForKind(int kind);

    /** Shows the overlay with the caption of kind; the progress caption is cleared. */
    void start(int kind);
    void setProgress(const QString &text);
    void stop();
    bool isActive() const { return m_active; }
    const QString &caption() const { return m_caption; }
    const QString &progress() const { return m_progress; }
    QWidget *covered() const { return m_covered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void repaintNow();

    QPointer<QWidget> m_covered;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QString m_caption;
    QString m_progress;
    bool m_active = false;
};

/**
 * Shows the host's busy indicator for a scope: ActiveShowAvi(window, kind) in the constructor,
 * DeactiveShowAvi in the destructor, on the normal and on the error path.
 */
class BusyScope
{
public:
    BusyScope(QWidget *window, int kind);
    ~BusyScope();
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
};

} // namespace ntr
