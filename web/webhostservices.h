#pragma once

#include "platform/hostapi/hostservices.h"

namespace ntr::web {

/**
 * The host services of ntr-web's lookups: the context names the gateway's key and, for each
 * lookup, the signed-in operator it runs for (lookups run one at a time, on one thread).
 * There is no window and no user at this end, so a dialog is cancelled and a shown error is
 * raised instead, to reach the page.
 */
class WebHostServices : public HostServices
{
public:
    explicit WebHostServices(HostContext context);

    void setOperator(const QString &operador) { m_context.operador = operador; }

    const HostContext &hostContext() const override { return m_context; }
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
