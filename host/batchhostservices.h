#pragma once

#include "host/batchrequest.h"
#include "platform/hostapi/hostservices.h"

#include <QString>

namespace ntrhost {

/**
 * The host services of the batch mode: the context of the settings, no window and no user.
 * Every error shown is written to standard error; the progress of the assembly goes to
 * standard output when asked for; no dialog is ever run.
 */
class BatchHostServices : public ntr::HostServices
{
public:
    BatchHostServices(ntr::HostContext context, BatchRequest request);

    /** The operator the next report runs for (a worker's reports come from several). */
    void setOperator(const QString &operador) { m_context.operador = operador; }

    const ntr::HostContext &hostContext() const override { return m_context; }
    QWidget *mainWindow() const override { return nullptr; }
    void showBusy(QWidget *, int) override {}
    void setBusyProgress(const QString &text) override;
    void hideBusy() override {}

    /** Written to standard error. */
    void showError(const QString &text) override;
    /** Written to standard output. */
    void showInformation(const QString &text) override;
    /** There is nobody to answer: the dialog is refused and said so. */
    int execDialog(QDialog &dialog) override;

private:
    ntr::HostContext m_context;
    BatchRequest m_request;
};

} // namespace ntrhost
