/*
 * Shows errors, progress and dialogs as Qt widgets parented to the main window. That window is
 * created after this object, so setMainWindow has to follow; until then boxes have no parent, and
 * showBusy without a window does nothing.
 */
#include "host/desktophostservices.h"

#include "platform/ui/busyoverlay.h"
#include "platform/ui/signingcertificatedialog.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace ntrhost {

DesktopHostServices::DesktopHostServices(HostSettings settings, QString accessKey)
    : m_settings(std::move(settings))
    , m_accessKey(std::move(accessKey))
    , m_windowSettings(std::make_unique<QSettings>(
          QFileInfo(defaultConfigPath()).dir().filePath(QStringLiteral("ntr-host-janelas.ini")),
          QSettings::IniFormat))
{}

DesktopHostServices::~DesktopHostServices()
{
    // The covered window may have deleted the overlay already; the QPointer is then null and this
    // does nothing.
    delete m_busy;
}

void DesktopHostServices::setMainWindow(QWidget *window)
{
    m_mainWindow = window;
}

void DesktopHostServices::showError(const QString &text)
{
    QMessageBox::critical(m_mainWindow, QStringLiteral("NTR"), text);
}

void DesktopHostServices::showBusy(QWidget *window, int kind)
{
    if (!window)
        window = m_mainWindow;
    if (!window)
        return;
    // One overlay serves the host: it is reused for the same window and replaced for another.
    if (!m_busy || m_busy->covered() != window) {
        delete m_busy;
        m_busy = new ntr::BusyOverlay(window);
    }
    m_busy->start(kind);
}

void DesktopHostServices::setBusyProgress(const QString &text)
{
    if (m_busy && m_busy->isActive())
        m_busy->setProgress(text);
}

void DesktopHostServices::hideBusy()
{
    if (m_busy)
        m_busy->stop();
}

int DesktopHostServices::execDialog(QDialog &dialog)
{
    return dialog.exec();
}

// The PDF path is not used; cancelling the dialog gives std::nullopt.
std::optional<ntr::SigningCertificate> DesktopHostServices::signingCertificate(const QString &)
{
    ntr::SigningCertificateDialog dialog(m_mainWindow);
    if (execDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.takeCertificate();
}

} // namespace ntrhost
