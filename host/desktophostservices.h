#pragma once

#include "host/hostsettings.h"
#include "platform/host/hostservices.h"

#include <QPointer>
#include <QSettings>

#include <memory>

namespace ntr {
class BusyOverlay;
}

namespace ntrhost {

/**
 * The host services of the desktop host: the logged-in context from the settings, errors in a
 * Portuguese message box, the busy indicator over the given window and dialogs run modally.
 * The user's window sizes go to their own file beside the default settings file
 * (ntr-host-janelas.ini), so that the settings file is never rewritten.
 */
class DesktopHostServices : public ntr::HostServices
{
public:
    /** accessKey is kept in memory only; it is never logged or shown. */
    DesktopHostServices(HostSettings settings, QString accessKey);
    ~DesktopHostServices() override;

    void setMainWindow(QWidget *window);

    QString operador() const override { return m_settings.operador; }
    QString filiProc() const override { return m_settings.filial; }
    QString nomeFiliProc() const override { return m_settings.nomeFilial; }
    bool moduFili() const override { return m_settings.filialFixa; }
    quint8 moduloAtiv() const override { return m_settings.modulo; }

    QString webURL() const override { return m_settings.servidorHost; }
    int webPort() const override { return m_settings.servidorPorta; }
    QString accessKey() const override { return m_accessKey; }
    int connectTimeoutSeconds() const override { return m_settings.timeoutConexao; }
    int readTimeoutSeconds() const override { return m_settings.timeoutLeitura; }
    bool serverTls() const override { return m_settings.servidorTls; }
    QString serverCaFile() const override { return m_settings.servidorCa; }

    QString reportsDirectory() const override { return m_settings.relatoriosDiretorio; }
    QWidget *mainWindow() const override { return m_mainWindow; }
    QSettings *windowSettings() const override { return m_windowSettings.get(); }

    void showError(const QString &text) override;
    void showBusy(QWidget *window, int kind) override;
    void setBusyProgress(const QString &text) override;
    void hideBusy() override;
    int execDialog(QDialog &dialog) override;
    /** Asks with "Assinar digitalmente": the certificate and its password. */
    std::optional<ntr::SigningCertificate> signingCertificate(const QString &pdfPath) override;

private:
    HostSettings m_settings;
    QString m_accessKey;
    QPointer<QWidget> m_mainWindow;
    QPointer<ntr::BusyOverlay> m_busy; ///< may be a child of the window it covers
    std::unique_ptr<QSettings> m_windowSettings;
};

} // namespace ntrhost
