// The report framework's side of the base form: the layout list and the four output commands.
#include "platform/ui/basereportform.h"

#include "platform/host/errors.h"
#include "platform/host/hostservices.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace ntr {

namespace {

[[noreturn]] void outputUnavailable()
{
    throw Error(QStringLiteral("Saída de relatório indisponível nesta versão."));
}

} // namespace

// A layout file is a JSON object with at least "code" and "title"; files that cannot be read
// as such are not layouts and are left out of the list.
void TfrmDadosGerRel::loadReportNames(const QString &reportCode)
{
    const QDir directory(hostServices().reportsDirectory());
    QMap<QString, QString> titlesByCode;
    for (const QString &name : directory.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(directory.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject layout = QJsonDocument::fromJson(file.readAll()).object();
        const QString code = layout.value(QStringLiteral("code")).toString();
        if (!code.isEmpty() && code.startsWith(reportCode, Qt::CaseInsensitive))
            titlesByCode.insert(code, layout.value(QStringLiteral("title")).toString(code));
    }
    QList<QPair<QString, QString>> codesAndTitles;
    for (auto it = titlesByCode.cbegin(); it != titlesByCode.cend(); ++it)
        codesAndTitles.append({it.key(), it.value()});
    setReportNames(codesAndTitles);
}

void TfrmDadosGerRel::sbtPreviewClick(QObject *)
{
    outputUnavailable();
}

void TfrmDadosGerRel::sbtPrintClick(QObject *)
{
    outputUnavailable();
}

void TfrmDadosGerRel::sbtSalvarComoClick(QObject *)
{
    outputUnavailable();
}

void TfrmDadosGerRel::sbtReportEditClick(QObject *)
{
    outputUnavailable();
}

} // namespace ntr
