/*
 * Holds the data sets behind the screen and fills them through calls on one server connection. The
 * constructor gives them their columns from the protocol's packet definitions, so they exist,
 * empty, before a call is made. Some methods call the server and load the packet directly; the
 * others build a Request, which send issues and loadAnswer files into the data set belonging to
 * its method. On both paths the result is checked first and then replaces the data set's former
 * content.
 */
#include "ntr60000/calls/fichetiqdata.h"

#include "ntr60000/calls/fielddefs_p.h"
#include "ntr60000/calls/statements.h"
#include "platform/core/errors.h"
#include "platform/hostapi/hostservices.h"
#include "protocol/fichetiqcontract.h"

#include <QJsonArray>

#include <functional>
#include <utility>

namespace ntr60000 {

using namespace internal;
using ntr::ClientDataSet;
using ntr::FieldDefs;
using ntr::RpcArg;

namespace {

using namespace ntr::protocol;

/** Declares a data set with a packet's columns, each then shaped for the screen by name. */
void declareFields(ClientDataSet &dataSet,
                   const FieldDefs &packet,
                   const std::function<ntr::FieldDef(ntr::FieldDef)> &shape = {})
{
    // A copy, because shape rewrites the fields while the packet's definition stays as declared.
    FieldDefs fields = packet;
    // An empty std::function means the packet's columns are taken unchanged; calling it would
    // throw std::bad_function_call.
    if (shape) {
        for (ntr::FieldDef &field : fields)
            field = shape(std::move(field));
    }
    dataSet.setFieldDefs(fields);
    // Must follow setFieldDefs, which supplies the columns it creates.
    dataSet.createDataSet();
}

/** One server call whose packet replaces the whole content of dataSet. */
void load(ClientDataSet &dataSet,
          ntr::TNetConnection &connection,
          QLatin1StringView method,
          const QList<RpcArg> &args)
{
    // The check is evaluated before setData runs, so if it throws, the data set keeps its previous
    // rows.
    dataSet.setData(ntr::CheckResultServ(connection.call(QString(method), args), true, 0));
}

} // namespace

FichEtiqData::FichEtiqData()
{
    const QString codigo = QStringLiteral("Código");
    const QString nome = QStringLiteral("Nome");

    // The tests run in order and the last return takes whatever is left: a column added to this
    // packet would be shown as "Descrição" too.
    declareFields(cdsTipoLaudo, packetOf(method::GetTipoLaudo), [&](ntr::FieldDef f) {
        if (f.name == u"IDMARCADO")
            return hidden(readOnly(f));
        if (f.name == u"CDTIPOLAUDO")
            return labelled(f, codigo, 3);
        return labelled(f, QStringLiteral("Descrição"));
    });
    // The names cross here: cdsVdPaciente holds GetPaciente's packet and cdsPaciente holds
    // GetVDPaciente's. The two loading methods below follow the same pairing, so a change must be
    // made in both places or the columns will not fit the data.
    declareFields(cdsVdPaciente, packetOf(method::GetPaciente));
    declareFields(cdsPaciente, packetOf(method::GetVDPaciente), [&](ntr::FieldDef f) {
        if (f.name == u"CDPACIENTE")
            return labelled(f, codigo, 14);
        if (f.name == u"NMPACIENTE")
            return labelled(f, nome, 44);
        // Reached by any column other than the code and the name; it is labelled but kept hidden.
        return hidden(labelled(f, QStringLiteral("Data Consulta"), 20));
    });
    declareFields(cdsPesqExame, packetOf(method::GetPesqExame), [&](ntr::FieldDef f) {
        if (f.name == u"CDEXAME")
            return labelled(f, codigo);
        if (f.name == u"NMEXAME")
            return labelled(f, nome);
        return hidden(f);
    });
    declareFields(cdsDados, packetOf(method::GetDados));
    // Chosen by type, not by name, so a date-time column added to the packet becomes read-only as
    // well.
    declareFields(cdsPeriodo, packetOf(method::GetPeriodo), [](ntr::FieldDef f) {
        return f.type == ntr::FieldType::DateTime ? readOnly(f) : f;
    });
    declareFields(cdsInquerito, packetOf(method::GetInquerito));
    declareFields(cdsFrequencia, packetOf(method::GetFrequencia));
    declareFields(cdsDescFreq, packetOf(method::GetDescFreq));
    declareFields(cdsExamReal, packetOf(method::GetExamReal));
    declareFields(cdsDiagPaciAnamnese, packetOf(method::GetDiagPaciAna));
    // GetDadosRel answers with several packets at once, so the columns of these five data sets are
    // looked up by DadosRel element instead of by method.
    declareFields(cdsLaudo, dadosRelPacket(DadosRel::Laudo), [](ntr::FieldDef f) {
        return f.name == u"CDTIPOLAUDO" ? labelled(f, QString(), 3) : f;
    });
    declareFields(cdsResuAval, dadosRelPacket(DadosRel::ResuAval));
    declareFields(cdsNutricio, dadosRelPacket(DadosRel::Nutricio));
    declareFields(cdsHabito, dadosRelPacket(DadosRel::Habito));
    declareFields(cdsInto, dadosRelPacket(DadosRel::Into));

    netFichEtiq.setServerName(QString(fichEtiqServerName));
    netFichEtiq.setThrowException(false);
    // The lambda captures this, so the object must stay at the same address for as long as the
    // connection can run the hook.
    netFichEtiq.beforeConnect = [this](ntr::TNetConnection &sender) {
        netFichEtiqBeforeConnect(sender);
    };

    defineQryFilial(qryFilial);
    defineQryMetodo(qryMetodo);
    defineQryParaDiet(qryParaDiet);
    defineQryPesqPaci(qryPesqPaci);
}

FichEtiqData::~FichEtiqData() = default;

// The address is read when the hook runs, not when the object is built, so settings made after
// construction still count.
void FichEtiqData::netFichEtiqBeforeConnect(ntr::TNetConnection &sender)
{
    sender.setHost(ntr::WebURL());
    sender.setPort(ntr::WebPort());
}

void FichEtiqData::GetTipoLaudo()
{
    load(cdsTipoLaudo, netFichEtiq, method::GetTipoLaudo, {});
}

void FichEtiqData::GetPaciente(const QString &filial, const QString &paciente)
{
    load(cdsVdPaciente, netFichEtiq, method::GetPaciente,
         {RpcArg::text(filial), RpcArg::text(paciente)});
}

void FichEtiqData::GetVDPaciente(const QString &filial, const QString &paciente)
{
    load(cdsPaciente, netFichEtiq, method::GetVDPaciente,
         {RpcArg::text(filial), RpcArg::text(paciente)});
}

// The arguments travel as an unnamed list, so their order carries the meaning: branch, patient,
// start, end.
void FichEtiqData::GetPesqExame(const QString &filial,
                                const QString &paciente,
                                const QDateTime &inicio,
                                const QDateTime &fim)
{
    load(cdsPesqExame, netFichEtiq, method::GetPesqExame,
         {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(inicio),
          RpcArg::dateTime(fim)});
}

void FichEtiqData::GetDados(const QString &filial,
                            const QString &paciente,
                            const QDateTime &inicio,
                            const QDateTime &fim)
{
    load(cdsDados, netFichEtiq, method::GetDados,
         {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(inicio),
          RpcArg::dateTime(fim)});
}

void FichEtiqData::GetPeriodo(const QString &filial, const QString &paciente)
{
    load(cdsPeriodo, netFichEtiq, method::GetPeriodo,
         {RpcArg::text(filial), RpcArg::text(paciente)});
}

void FichEtiqData::GetInquerito(const QString &filial,
                                const QString &paciente,
                                const QDateTime &inicio,
                                const QDateTime &fim)
{
    // From here on the methods go through a Request, so a direct call and one issued elsewhere
    // carry the same arguments.
    send(GetInqueritoRequest(filial, paciente, inicio, fim));
}

void FichEtiqData::GetFrequencia(const QString &filial, const QString &paciente)
{
    send(GetFrequenciaRequest(filial, paciente));
}

void FichEtiqData::GetDescFreq(const QString &filial, const QString &paciente)
{
    send(GetDescFreqRequest(filial, paciente));
}

void FichEtiqData::GetExamReal(const QString &filial,
                               const QString &paciente,
                               const QDateTime &consulta,
                               const QString &exames)
{
    send(GetExamRealRequest(filial, paciente, consulta, exames));
}

// Calls the same server method as GetExamReal and fills the same cdsExamReal; the difference is
// how the last argument is passed.
void FichEtiqData::GetExamRealByRef(const QString &filial,
                                    const QString &paciente,
                                    const QDateTime &consulta,
                                    QString &exames)
{
    send(GetExamRealByRefRequest(filial, paciente, consulta, exames));
}

void FichEtiqData::GetDiagPaciAna(const QString &filial,
                                  const QString &paciente,
                                  const QDateTime &consulta)
{
    send(GetDiagPaciAnaRequest(filial, paciente, consulta));
}

void FichEtiqData::GetDadosRel(const QString &filial,
                               const QString &pacienteDaConsulta,
                               const QDateTime &consulta)
{
    send(GetDadosRelRequest(filial, pacienteDaConsulta, consulta));
}

// This and the builders below use neither the connection nor the data sets. A caller may issue the
// Request itself and hand the result to loadAnswer with the same method name.
FichEtiqData::Request FichEtiqData::GetInqueritoRequest(const QString &filial,
                                                        const QString &paciente,
                                                        const QDateTime &inicio,
                                                        const QDateTime &fim)
{
    return {method::GetInquerito,
            {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(inicio),
             RpcArg::dateTime(fim)}};
}

FichEtiqData::Request FichEtiqData::GetFrequenciaRequest(const QString &filial,
                                                         const QString &paciente)
{
    return {method::GetFrequencia, {RpcArg::text(filial), RpcArg::text(paciente)}};
}

FichEtiqData::Request FichEtiqData::GetDescFreqRequest(const QString &filial,
                                                       const QString &paciente)
{
    return {method::GetDescFreq, {RpcArg::text(filial), RpcArg::text(paciente)}};
}

FichEtiqData::Request FichEtiqData::GetExamRealRequest(const QString &filial,
                                                       const QString &paciente,
                                                       const QDateTime &consulta,
                                                       const QString &exames)
{
    return {method::GetExamReal,
            {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(consulta),
             RpcArg::text(exames)}};
}

// textRef receives the caller's own variable through a non-const reference, so exames must be a
// modifiable QString, not a literal or a temporary.
FichEtiqData::Request FichEtiqData::GetExamRealByRefRequest(const QString &filial,
                                                            const QString &paciente,
                                                            const QDateTime &consulta,
                                                            QString &exames)
{
    return {method::GetExamReal,
            {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(consulta),
             RpcArg::textRef(exames)}};
}

FichEtiqData::Request FichEtiqData::GetDiagPaciAnaRequest(const QString &filial,
                                                          const QString &paciente,
                                                          const QDateTime &consulta)
{
    return {method::GetDiagPaciAna,
            {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(consulta)}};
}

FichEtiqData::Request FichEtiqData::GetDadosRelRequest(const QString &filial,
                                                       const QString &pacienteDaConsulta,
                                                       const QDateTime &consulta)
{
    return {method::GetDadosRel,
            {RpcArg::text(filial), RpcArg::text(pacienteDaConsulta), RpcArg::dateTime(consulta)}};
}

// The answer is filed by the method that was asked for; nothing in the answer itself selects the
// data set.
void FichEtiqData::send(const Request &request)
{
    loadAnswer(request.method, netFichEtiq.call(QString(request.method), request.args));
}

void FichEtiqData::loadAnswer(QLatin1StringView method, const ntr::ServerResult &answer)
{
    // Pointers to members let one static table serve every instance; this->* below picks the data
    // set of the current one. The methods that load directly have no row, so their answers must
    // not be passed here.
    static const std::pair<QLatin1StringView, ClientDataSet FichEtiqData::*> singlePacket[] = {
        {method::GetInquerito, &FichEtiqData::cdsInquerito},
        {method::GetFrequencia, &FichEtiqData::cdsFrequencia},
        {method::GetDescFreq, &FichEtiqData::cdsDescFreq},
        {method::GetExamReal, &FichEtiqData::cdsExamReal},
        {method::GetDiagPaciAna, &FichEtiqData::cdsDiagPaciAnamnese},
    };
    // Checked before a target is chosen, so an exception from here leaves every data set as it
    // was.
    const QJsonValue data = ntr::CheckResultServ(answer, true, 0);
    for (const auto &[name, dataSet] : singlePacket) {
        if (name == method) {
            (this->*dataSet).setData(data);
            return;
        }
    }
    // A method without a row above must be GetDadosRel; a new single-packet method therefore needs
    // its row. Q_ASSERT verifies this in debug builds only.
    Q_ASSERT(method == method::GetDadosRel);
    // Tested apart from the size, because toArray() turns anything else into an empty array and
    // the message would then wrongly speak of 0 packets.
    if (!data.isArray()) {
        throw ntr::ServerError(QStringLiteral("GetDadosRel: o servidor não devolveu uma lista de "
                                              "pacotes; eram esperados 5."));
    }
    // Elements 0 to 4 are the five packets; a longer list is a newer server's, read as far.
    const QJsonArray packets = data.toArray();
    // Counted before the first setData, so a short list changes none of the five data sets. With 3
    // packets, 3 < 5 throws and the message reports 3.
    if (packets.size() < dadosRelPacketCount) {
        throw ntr::ServerError(
            QStringLiteral("GetDadosRel: o servidor devolveu %1 pacotes; eram esperados 5.")
                .arg(packets.size()));
    }
    // The position decides the target: packet 0 goes to cdsLaudo, packet 4 to cdsInto. The order
    // must stay that of the server's list, and the array needs at least dadosRelPacketCount
    // entries. Should setData throw at index 2, the first two data sets already hold the new data.
    ClientDataSet *const targets[] = {&cdsLaudo, &cdsResuAval, &cdsNutricio, &cdsHabito, &cdsInto};
    for (int index = 0; index < dadosRelPacketCount; ++index)
        targets[index]->setData(packets.at(index));
}

} // namespace ntr60000
