#pragma once

#include "platform/hostapi/hostservices.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>

namespace ntr::test {

/**
 * The host as tests see it: a settable logged-in context, and a record of what the code under
 * test asked of the host (errors shown, busy indicator events). Dialogs are answered from a
 * queue of scripted answers; an answer still queued when the host goes fails the test. Installs
 * itself while it lives.
 */
class RecordingHost : public ntr::HostServices
{
public:
    RecordingHost();
    ~RecordingHost() override;
    RecordingHost(const RecordingHost &) = delete;
    RecordingHost &operator=(const RecordingHost &) = delete;

    /** What the host reports; change freely before the code under test reads it. */
    HostContext context;
    QPointer<QWidget> mainWindowWidget;      ///< parent of child windows and of the busy indicator
    QSettings *windowSettingsFile = nullptr; ///< not owned; nullptr keeps no window sizes

    QStringList errors; ///< texts shown by showError, and "unexpected dialog: <title>"
    /** Runs after each error is recorded, as the message box would be shown, when set. */
    std::function<void(const QString &)> onError;
    QStringList informations; ///< texts shown by showInformation
    /** What signingCertificate answers. */
    std::optional<SigningCertificate> certificate;
    QStringList busyEvents; ///< "show:<kind>", "progress:<text>", "hide"
    /** Runs at each progress text of the busy indicator ("Consulta 2 de 3"), when set. */
    std::function<void(const QString &)> onBusyProgress;
    bool busyVisible() const { return m_busyVisible; }

    /** Queues the answer to the next dialog: it may fill the dialog, and returns its code. */
    void answerNextDialog(std::function<int(QDialog &)> answer);
    int pendingDialogAnswers() const { return int(m_answers.size()); }

    const HostContext &hostContext() const override { return context; }
    QWidget *mainWindow() const override { return mainWindowWidget; }
    QSettings *windowSettings() const override { return windowSettingsFile; }

    void showError(const QString &text) override;
    void showInformation(const QString &text) override { informations.append(text); }
    std::optional<SigningCertificate> signingCertificate(const QString &) override
    {
        return certificate;
    }
    void showBusy(QWidget *window, int kind) override;
    void setBusyProgress(const QString &text) override;
    void hideBusy() override;
    int execDialog(QDialog &dialog) override;

private:
    bool m_busyVisible = false;
    std::deque<std::function<int(QDialog &)>> m_answers;
};

} // namespace ntr::test
