#include "web/webhostservices.h"

#include "platform/core/errors.h"

namespace ntr::web {

WebHostServices::WebHostServices(HostContext context)
    : m_context(std::move(context))
{}

namespace {

/** A thread's copy of the context, with the operator its lookup runs for. */
struct ThreadContext
{
    const WebHostServices *owner = nullptr;
    HostContext context;
};
thread_local ThreadContext threadContext;

} // namespace

const HostContext &WebHostServices::hostContext() const
{
    if (threadContext.owner != this) {
        threadContext.owner = this;
        threadContext.context = m_context;
    }
    return threadContext.context;
}

void WebHostServices::setOperator(const QString &operador)
{
    hostContext();
    threadContext.context.operador = operador;
}

void WebHostServices::showError(const QString &text)
{
    throw UserError(text);
}

int WebHostServices::execDialog(QDialog &dialog)
{
    Q_UNUSED(dialog);
    // QDialog::Rejected: no one is there to answer, and ntr-web has no widgets to ask with.
    return 0;
}

} // namespace ntr::web
