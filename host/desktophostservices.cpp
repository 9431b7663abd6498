/*
 * Serves the screens' requests for messages, a busy indicator, modal dialogs and a signing
 * certificate, on top of the main window. HostSession builds the object first and passes the
 * window in later, so until setMainWindow runs the message boxes have no parent. Both the window
 * and the busy overlay are held by QPointer, which turns null when Qt deletes the object.
 */
#include "host/desktophostservices.h"

#include "platform/report/windowsize.h"
#include "platform/ui/busyoverlay.h"
#include "platform/ui/signingcertificatedialog.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

namespace ntrhost {

DesktopHostServices::DesktopHostServices(const HostSettings &settings, QString accessKey)
    : m_windowSettings(std::make_unique<QSettings>(
        QFileInfo(defaultConfigPath()).dir().filePath(QStringLiteral("ntr-host-janelas.ini")),
        QSettings::IniFormat))
{
    m_context = hostContextOf(settings, std::move(accessKey));
}

DesktopHostServices::~DesktopHostServices()
{
    // The overlay may already have gone with the window it covers; the QPointer is then null and
    // the delete does nothing.
    delete m_busy;
}

void DesktopHostServices::setMainWindow(QWidget *window)
{
    m_mainWindow = window;
}

std::unique_ptr<QMessageBox> errorMessageBox(QWidget *parent, const QString &text)
{
    // U+2060 WORD JOINER after a slash between two letters or digits: no line break there, and
    // nothing drawn.
    static const QRegularExpression slashInWord(QStringLiteral("(?<=\\w)/(?=\\w)"));
    // The pattern looks around the slash without consuming its neighbours, so "dd/mm/aaaa" gets a
    // joiner after both slashes, while "a / b" stays as it is.
    QString shown = text;
    shown.replace(slashInWord, QStringLiteral("/\u2060"));
    return std::make_unique<QMessageBox>(QMessageBox::Critical, QStringLiteral("NTR"), shown,
                                         QMessageBox::Ok, parent);
}

QString withNextStep(const QString &text)
{
    // The connection's own words for a server that is not listening.
    if (!text.endsWith(QStringLiteral("conexão recusada.")))
        return text;
    return text
           + QStringLiteral(" Verifique se o serviço ntr-appserver está em execução ou fale com o "
                            "administrador.");
}

void DesktopHostServices::showError(const QString &text)
{
    errorMessageBox(m_mainWindow, withNextStep(text))->exec();
}

void DesktopHostServices::showInformation(const QString &text)
{
    QMessageBox::information(m_mainWindow, QStringLiteral("NTR"), text);
}

void DesktopHostServices::showBusy(QWidget *window, int kind)
{
    if (!window)
        window = m_mainWindow;
    if (!window)
        return;
    // One overlay exists at a time: a repeated call for the same window restarts it with the new
    // kind, and another window gets a fresh overlay after the old one is deleted.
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
    ntr::fitToScreen(&dialog);
    return dialog.exec();
}

std::optional<ntr::SigningCertificate> DesktopHostServices::signingCertificate(const QString &)
{
    ntr::SigningCertificateDialog dialog(m_mainWindow);
    // Cancelling the dialog is no error; the caller gets an empty optional.
    if (execDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.takeCertificate();
}

} // namespace ntrhost
