/*
 * Lets screens reach the hosting application through free functions that share one process-wide
 * pointer. The context getters, the busy indicator and errors shown without raising go through
 * hostServices(), which throws while nothing is installed, so installation has to come first. The
 * getters read the context afresh on each call and keep no copy. Checking results, padding codes
 * and building parameter text need no host.
 */
#include "platform/hostapi/hostservices.h"

#include "platform/core/errors.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ntr {

namespace {
// Not owned and not locked: the installed object must outlive its use, and installing must not
// overlap calls from other threads.
HostServices *installedServices = nullptr;
} // namespace

void installHostServices(HostServices *services)
{
    installedServices = services;
}

HostServices &hostServices()
{
    if (!installedServices)
        throw Error(QStringLiteral("Os serviços do aplicativo principal não estão disponíveis."));
    return *installedServices;
}

bool hasHostServices()
{
    return installedServices != nullptr;
}

bool EmptyString(const QString &text)
{
    return text.trimmed().isEmpty();
}

void MensErro(const QString &text, bool raise)
{
    if (raise)
        throw UserError(text);
    hostServices().showError(text);
}

QJsonValue CheckResultServ(const ServerResult &result, bool raise, int flags)
{
    if (flags != 0)
        throw Error(QStringLiteral("CheckResultServ: o argumento de opções deve ser 0."));
    if (!result.failed)
        return result.data;
    // The null value returned here looks the same as a successful result whose data is null; only
    // result.failed tells them apart.
    if (!raise)
        return QJsonValue();
    QString where = result.method;
    if (!result.serverAddress.isEmpty())
        where += QStringLiteral(" (%1)").arg(result.serverAddress);
    throw ServerError(QStringLiteral("O servidor de aplicação recusou a chamada %1: %2")
                          .arg(where, result.errorMessage));
}

// Codes made of digits only are stored zero-padded on the left ("42" -> "0042" for branches),
// so that typed and stored codes compare equal as text. A code with any other character, or
// already as long as the width or longer, is kept as typed: padding it would invent a code.
QString Ajusta(const QString &code, int width)
{
    const QString trimmed = code.trimmed();
    // A blank code stays empty instead of becoming "0000".
    if (trimmed.isEmpty() || trimmed.size() >= width)
        return trimmed;
    for (const QChar c : trimmed) {
        // Compares with ASCII digits because QChar::isDigit() also accepts the digits of other
        // scripts.
        if (c < u'0' || c > u'9')
            return trimmed;
    }
    return trimmed.rightJustified(width, u'0');
}

QString Operador()
{
    return hostServices().hostContext().operador;
}

QString FiliProc()
{
    return hostServices().hostContext().filial;
}

QString NomeFiliProc()
{
    return hostServices().hostContext().nomeFilial;
}

bool ModuFili()
{
    return hostServices().hostContext().moduFili;
}

quint8 ModuloAtiv()
{
    return hostServices().hostContext().moduloAtiv;
}

QString WebURL()
{
    return hostServices().hostContext().webURL;
}

int WebPort()
{
    return hostServices().hostContext().webPort;
}

void ActiveShowAvi(QWidget *window, int kind)
{
    hostServices().showBusy(window, kind);
}

void DeactiveShowAvi()
{
    hostServices().hideBusy();
}

void ShowAviProgress(const QString &text)
{
    hostServices().setBusyProgress(text);
}

QString SQLParams(const QStringList &namesAndValues)
{
    if (namesAndValues.size() % 2 != 0)
        throw Error(QStringLiteral("SQLParams: cada parâmetro precisa de um nome e de um valor."));
    QJsonObject params;
    for (qsizetype i = 0; i < namesAndValues.size(); i += 2) {
        const QString &name = namesAndValues.at(i);
        if (EmptyString(name))
            throw Error(QStringLiteral("SQLParams: o parâmetro %1 está sem nome.").arg(i / 2 + 1));
        // A repeated name keeps its last value: "A","1","A","2" gives {"A":"2"}. The even count
        // checked above keeps i + 1 in range.
        params.insert(name, namesAndValues.at(i + 1));
    }
    return QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
}

} // namespace ntr
