#pragma once

#include "host/batchrequest.h"
#include "platform/hostapi/hostservices.h"

#include <QString>

namespace ntrhost {

/**
 * The host services of the batch mode: the context of the settings, no window and no user.
 * Every error shown is written to standard error and marks the run as failed; the progress
 * of the assembly goes to standard output when asked for; no dialog is ever run.
 */
class BatchHostServices : public ntr::HostServices
{
public:
    BatchHostServices(ntr::HostContext context, BatchRequest request);

    /** The operator the next report runs for (a worker's reports come from several). */
    void setOperator(const QString &operador) { m_context.operador = operador; }

    /** Writes text to standard error and marks the run as failed. */
    void fail(const QString &text);
    bool failed() const { return m_failed; }

    const ntr::HostContext &hostContext() const override { return m_context; }
    QWidget *mainWindow() const override { return nullptr; }
    void showBusy(QWidget *, int) override {}
    void setBusyProgress(const QString &text) override;
    void hideBusy() override {}

    void showError(const QString &text) override { fail(text); }
    /** Written to standard output. */
    void showInformation(const QString &text) override;
    /** There is nobody to answer: the run fails. */
    int execDialog(QDialog &dialog) override;
    /** The certificate of --assinar or --assinar-nss. */
    std::optional<ntr::SigningCertificate> signingCertificate(const QString &pdfPath) override
    {
        Q_UNUSED(pdfPath);
        return m_request.signing;
    }

private:
    ntr::HostContext m_context;
    BatchRequest m_request;
    bool m_failed = false;
};

} // namespace ntrhost
