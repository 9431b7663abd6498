#pragma once

#include "platform/host/hostservices.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>

namespace ntr::test {

/**
 * The host as tests see it: a settable logged-in context, and a record of what the code under
 * test asked of the host (errors shown, busy indicator events). Dialogs are answered from a
 * queue of scripted answers. Installs itself while it lives.
 */
class RecordingHost : public ntr::HostServices
{
public:
    /** What the host reports; change freely before the code under test reads it. */
    struct Context
    {
        QString operador = QStringLiteral("NUTRI01");
        QString filial = QStringLiteral("0001");
        QString nomeFilial = QStringLiteral("Matriz");
        bool moduFili = false;
        quint8 moduloAtiv = 0;
        QString webURL = QStringLiteral("127.0.0.1");
        int webPort = 0;
        QString accessKey;
        bool tls = false;
        QString caFile;
        QString reportsDirectory;
        QPointer<QWidget> mainWindow;
        QSettings *windowSettings = nullptr; ///< not owned; nullptr keeps no window sizes
    };

    RecordingHost();
    ~RecordingHost() override;
    RecordingHost(const RecordingHost &) = delete;
    RecordingHost &operator=(const RecordingHost &) = delete;

    Context context;

    QStringList errors;     ///< texts shown by showError, and "unexpected dialog: <title>"
    QStringList busyEvents; ///< "show:<kind>", "progress:<text>", "hide"
    /** Runs at each progress text of the busy indicator ("Consulta 2 de 3"), when set. */
    std::function<void(const QString &)> onBusyProgress;
    bool busyVisible() const { return m_busyVisible; }

    /** Queues the answer to the next dialog: it may fill the dialog, and returns its code. */
    void answerNextDialog(std::function<int(QDialog &)> answer);
    int pendingDialogAnswers() const { return int(m_answers.size()); }

    QString operador() const override { return context.operador; }
    QString filiProc() const override { return context.filial; }
    QString nomeFiliProc() const override { return context.nomeFilial; }
    bool moduFili() const override { return context.moduFili; }
    quint8 moduloAtiv() const override { return context.moduloAtiv; }
    QString webURL() const override { return context.webURL; }
    int webPort() const override { return context.webPort; }
    QString accessKey() const override { return context.accessKey; }
    bool serverTls() const override { return context.tls; }
    QString serverCaFile() const override { return context.caFile; }
    QString reportsDirectory() const override { return context.reportsDirectory; }
    QWidget *mainWindow() const override { return context.mainWindow; }
    QSettings *windowSettings() const override { return context.windowSettings; }

    void showError(const QString &text) override;
    void showBusy(QWidget *window, int kind) override;
    void setBusyProgress(const QString &text) override;
    void hideBusy() override;
    int execDialog(QDialog &dialog) override;

private:
    bool m_busyVisible = false;
    std::deque<std::function<int(QDialog &)>> m_answers;
};

} // namespace ntr::test
