#pragma once

#include "host/batchrequest.h"
#include "platform/hostapi/hostservices.h"

#include <QString>
#include <QStringList>

namespace ntrhost {

/**
 * The host services of the batch mode: the session's own services for the context, the
 * database and the busy indicator, and a user who answers exactly the dialogs the request
 * leads to. The list search is answered with the codes given by expectListSearch, the save
 * dialog with the output file, the print dialog with the printer, the preview by writing its
 * pages to the output file. Any other dialog, and every error the screen shows, is written to
 * standard error and marks the run as failed.
 */
class BatchHostServices : public ntr::HostServices
{
public:
    explicit BatchHostServices(BatchRequest request);

    /** The session's services, to which the context and the busy indicator go. */
    void setInner(ntr::HostServices *inner) { m_inner = inner; }

    /** The next list search picks exactly codes (by keyField); what is the list's title. */
    void expectListSearch(const QString &what, const QString &keyField, const QString &codes);
    /** False while an expected list search has not been shown. */
    bool listSearchAnswered() const { return m_listCodes.isEmpty(); }

    /** Writes text to standard error and marks the run as failed. */
    void fail(const QString &text);
    bool failed() const { return m_failed; }

    const ntr::HostContext &hostContext() const override { return m_inner->hostContext(); }
    QWidget *mainWindow() const override { return m_inner->mainWindow(); }
    void showBusy(QWidget *window, int kind) override { m_inner->showBusy(window, kind); }
    void setBusyProgress(const QString &text) override;
    void hideBusy() override { m_inner->hideBusy(); }

    void showError(const QString &text) override { fail(text); }
    /** Written to standard output. */
    void showInformation(const QString &text) override;
    int execDialog(QDialog &dialog) override;
    void reportWithoutData(const QString &text) override;
    /** What the no-data page of the report said; empty when the report had records. */
    const QString &noDataText() const { return m_noDataText; }
    /** The certificate of --assinar or --assinar-nss. */
    std::optional<ntr::SigningCertificate> signingCertificate(const QString &pdfPath) override
    {
        Q_UNUSED(pdfPath);
        return m_request.signing;
    }

private:
    int answerListSearch(QDialog &dialog);
    int answerSaveDialog(QDialog &dialog);
    int answerPrintDialog(QDialog &dialog);
    int answerPreview(QDialog &dialog);

    BatchRequest m_request;
    ntr::HostServices *m_inner = nullptr;
    QString m_listWhat;
    QString m_listKeyField;
    QStringList m_listCodes;
    bool m_failed = false;
    QString m_noDataText;
};

} // namespace ntrhost
