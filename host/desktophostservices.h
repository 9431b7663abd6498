#pragma once

#include "host/hostsettings.h"
#include "platform/hostapi/hostservices.h"

#include <QPointer>
#include <QSettings>

#include <memory>

QT_BEGIN_NAMESPACE
class QMessageBox;
QT_END_NAMESPACE

namespace ntr {
class BusyOverlay;
}

namespace ntrhost {

/**
 * The message box of an error, titled "NTR". A word with slashes ("dd/mm/aaaa", a path) stays
 * whole on its line: Qt would break a line after any of its slashes.
 */
std::unique_ptr<QMessageBox> errorMessageBox(QWidget *parent, const QString &text);

/**
 * An error of the desktop's own as the user reads it: a refused connection to the application
 * server says what to do next. Every other text, the screens' messages above all, is shown as
 * it comes.
 */
QString withNextStep(const QString &text);

/**
 * The host services of the desktop host: the context filled once from the settings, errors in a
 * Portuguese message box, the busy indicator over the given window and dialogs run modally.
 * The user's window sizes go to their own file beside the default settings file
 * (ntr-host-janelas.ini), so that the settings file is never rewritten.
 */
class DesktopHostServices : public ntr::HostServices
{
public:
    /** accessKey is kept in memory only; it is never logged or shown. */
    DesktopHostServices(const HostSettings &settings, QString accessKey);
    ~DesktopHostServices() override;

    void setMainWindow(QWidget *window);

    const ntr::HostContext &hostContext() const override { return m_context; }
    QWidget *mainWindow() const override { return m_mainWindow; }
    QSettings *windowSettings() const override { return m_windowSettings.get(); }

    void showError(const QString &text) override;
    void showInformation(const QString &text) override;
    void showBusy(QWidget *window, int kind) override;
    void setBusyProgress(const QString &text) override;
    void hideBusy() override;
    int execDialog(QDialog &dialog) override;
    /** Asks with "Assinar digitalmente": the certificate and its password. */
    std::optional<ntr::SigningCertificate> signingCertificate(const QString &pdfPath) override;

private:
    ntr::HostContext m_context;
    QPointer<QWidget> m_mainWindow;
    QPointer<ntr::BusyOverlay> m_busy; ///< may be a child of the window it covers
    std::unique_ptr<QSettings> m_windowSettings;
};

} // namespace ntrhost
