#pragma once

#include "platform/hostapi/hostservices.h"

namespace ntr::web {

/**
 * The host services of ntr-web's lookups: the context names the gateway's key and, for each
 * lookup, the signed-in operator it runs for. Lookups run at once on the HTTP threads, so the
 * operator is the calling thread's own. There is no window and no user at this end, so a
 * dialog is cancelled and a shown error is raised instead, to reach the page.
 */
class WebHostServices : public HostServices
{
public:
    explicit WebHostServices(HostContext context);

    /** The operator of the calling thread's lookups. */
    void setOperator(const QString &operador);

    /** The context with the calling thread's operator. */
    const HostContext &hostContext() const override;
    QWidget *mainWindow() const override { return nullptr; }
    void showError(const QString &text) override;
    void showBusy(QWidget *, int) override {}
    void setBusyProgress(const QString &) override {}
    void hideBusy() override {}
    int execDialog(QDialog &dialog) override;

private:
    HostContext m_context;
};

} // namespace ntr::web
