#include "web/webhostservices.h"

#include "platform/core/errors.h"

#include <QDialog>

namespace ntr::web {

WebHostServices::WebHostServices(HostContext context)
    : m_context(std::move(context))
{}

void WebHostServices::showError(const QString &text)
{
    throw UserError(text);
}

int WebHostServices::execDialog(QDialog &dialog)
{
    Q_UNUSED(dialog);
    return QDialog::Rejected;
}

} // namespace ntr::web
