#include "host/batchhostservices.h"

#include <cstdio>

namespace ntrhost {

BatchHostServices::BatchHostServices(ntr::HostContext context, BatchRequest request)
    : m_context(std::move(context))
    , m_request(std::move(request))
{}

void BatchHostServices::setBusyProgress(const QString &text)
{
    // Flushed at once: a caller reading the pipe shows it while the assembly goes on.
    if (m_request.progress) {
        std::printf("%s\n", qPrintable(text));
        std::fflush(stdout);
    }
}

void BatchHostServices::showError(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

void BatchHostServices::showInformation(const QString &text)
{
    std::fprintf(stdout, "%s\n", qPrintable(text));
    std::fflush(stdout);
}

int BatchHostServices::execDialog(QDialog &)
{
    showError(QStringLiteral("Diálogo inesperado no modo em lote."));
    return 0; // rejected
}

} // namespace ntrhost
