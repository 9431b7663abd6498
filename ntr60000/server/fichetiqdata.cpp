/*
 * Fetches the screen's data from the server into client data sets. The constructor declares the
 * fields of the sets, configures the shared connection netFichEtiq and defines four queries; after
 * that a Get method makes one call with positional arguments and stores the reply. Most go through
 * load(), which fills one set, while GetDadosRel() spreads one reply over five. A set holds the
 * result of its latest successful call, so callers must use the rows before they repeat the call.
 */
#include "ntr60000/server/fichetiqdata.h"

#include "ntr60000/server/fielddefs_p.h"
#include "ntr60000/server/statements.h"
#include "platform/host/errors.h"
#include "platform/host/hostservices.h"

#include <QJsonArray>

namespace ntr60000 {

using namespace internal;
using ntr::ClientDataSet;
using ntr::FieldDefs;
using ntr::RpcArg;

namespace {

// Leaves the set open and without rows, so it can be examined before a call has filled it. The
// definitions must come first, because createDataSet() builds the set from them.
void declareFields(ClientDataSet &dataSet, const FieldDefs &fields)
{
    dataSet.setFieldDefs(fields);
    dataSet.createDataSet();
}

/** Numbered family: stem1 ... stemN, each a text of size characters. */
FieldDefs numberedTexts(const QString &stem, int count, int size)
{
    FieldDefs defs;
    // Numbering starts at 1 and includes count: "PER" with a count of 6 gives PER1 to PER6. A
    // count of 0 gives no fields.
    for (int number = 1; number <= count; ++number)
        defs.append(text(stem + QString::number(number), size));
    return defs;
}

// For names that share a size but follow no numbering; the order of the names becomes the order of
// the fields.
FieldDefs texts(const QStringList &names, int size)
{
    FieldDefs defs;
    for (const QString &name : names)
        defs.append(text(name, size));
    return defs;
}

// Declares the 80 fields of a consultation row: 17 single ones, 36 in numbered families, 4
// preferences and intolerances, 22 food sub-groups and PESOMETRO. Names shared with the report
// record do not imply the same declaration: DSALTURA has 30 characters here and 5 there, and IMC
// is a number here but a text there. Code that moves values between the two must convert and fit
// them.
FieldDefs dadosFields()
{
    FieldDefs defs{
        text(QStringLiteral("CDPACIENTE"), 12), dateTime(QStringLiteral("DTCONSPACI")),
        text(QStringLiteral("NMPACIENTE"), 80), text(QStringLiteral("IDSEXOPACI"), 1),
        dateTime(QStringLiteral("DTNASCPACI")), text(QStringLiteral("NMNIASNUTR"), 50),
        text(QStringLiteral("CDALTURA"), 2),    text(QStringLiteral("DSALTURA"), 30),
        text(QStringLiteral("CDPESO"), 2),      text(QStringLiteral("DSPESO"), 30),
        text(QStringLiteral("CDPUNHO"), 2),     text(QStringLiteral("DSPUNHO"), 30),
        text(QStringLiteral("CDCINTURA"), 2),   text(QStringLiteral("DSCINTURA"), 30),
        floatNumber(QStringLiteral("IMC")),     floatNumber(QStringLiteral("PESOID1")),
        floatNumber(QStringLiteral("PESOID2")),
    };
    // Six families of six, 36 fields. The report record uses four of these stems, SERVICO,
    // PRODUTO, MEDIDA and QUANTIDADE, but numbers them up to 26, so a loop over one range does not
    // suit the other.
    defs += numberedTexts(QStringLiteral("PER"), 6, 24);
    defs += numberedTexts(QStringLiteral("SERVICO"), 6, 40);
    defs += numberedTexts(QStringLiteral("PRODUTO"), 6, 50);
    defs += numberedTexts(QStringLiteral("MEDIDA"), 6, 40);
    defs += numberedTexts(QStringLiteral("QUANTIDADE"), 6, 10);
    defs += numberedTexts(QStringLiteral("TOTAL"), 6, 10);
    defs += texts({QStringLiteral("PREFE1"), QStringLiteral("PREFE2"), QStringLiteral("INTOLE1"),
                   QStringLiteral("INTOLE2")},
                  50);
    // The same 22 names, in the same order, as foodSubGroupFieldNames(). They are written out
    // separately here, so a change to one list does not reach the other.
    defs += texts({QStringLiteral("LEIT"), QStringLiteral("BOVI"), QStringLiteral("SUIN"),
                   QStringLiteral("AVE"),  QStringLiteral("PEIX"), QStringLiteral("MIUD"),
                   QStringLiteral("OVOS"), QStringLiteral("LEGU"), QStringLiteral("HORT"),
                   QStringLiteral("FRUT"), QStringLiteral("EMBU"), QStringLiteral("ENLA"),
                   QStringLiteral("SALG"), QStringLiteral("DOCE"), QStringLiteral("BEBI"),
                   QStringLiteral("REFR"), QStringLiteral("SUCO"), QStringLiteral("OLEO"),
                   QStringLiteral("MARG"), QStringLiteral("MANT"), QStringLiteral("HIDR"),
                   QStringLiteral("ANIM")},
                  4);
    defs.append(text(QStringLiteral("PESOMETRO"), 40));
    return defs;
}

/** One server call whose packet replaces the whole content of dataSet. */
void load(ClientDataSet &dataSet,
          ntr::TNetConnection &connection,
          const QString &method,
          const QList<RpcArg> &args)
{
    // The reply is checked before setData() runs. If the call or the check throws, the set keeps
    // the rows it had before, so a caller that catches the error must not take them for the new
    // result.
    dataSet.setData(ntr::CheckResultServ(connection.call(method, args), true, 0));
}

} // namespace

// Gives the data sets, the connection and the queries their starting state. No Get method is
// called here, so the sets begin without rows.
FichEtiqData::FichEtiqData()
{
    const QString codigo = QStringLiteral("Código");
    const QString nome = QStringLiteral("Nome");

    // IDMARCADO is hidden and read-only here; the two labelled fields are the ones left visible.
    declareFields(cdsTipoLaudo,
                  {hidden(readOnly(text(QStringLiteral("IDMARCADO"), 1))),
                   labelled(text(QStringLiteral("CDTIPOLAUDO"), 3), codigo, 3),
                   labelled(text(QStringLiteral("NMTIPOLAUDO"), 30), QStringLiteral("Descrição"))});
    declareFields(cdsVdPaciente, {text(QStringLiteral("CDPACIENTE"), 12)});
    // DTCONSPACI keeps its label and width although hidden, so making it visible later needs no
    // further set-up.
    declareFields(cdsPaciente, {labelled(text(QStringLiteral("CDPACIENTE"), 12), codigo, 14),
                                labelled(text(QStringLiteral("NMPACIENTE"), 80), nome, 44),
                                hidden(labelled(dateTime(QStringLiteral("DTCONSPACI")),
                                                QStringLiteral("Data Consulta"), 20))});
    // Unlike its namesake in cdsTipoLaudo, this IDMARCADO is of the fixed-length kind and is not
    // read-only.
    declareFields(cdsPesqExame, {hidden(fixedText(QStringLiteral("IDMARCADO"), 1)),
                                 labelled(text(QStringLiteral("CDEXAME"), 4), codigo),
                                 labelled(text(QStringLiteral("NMEXAME"), 40), nome)});
    declareFields(cdsDados, dadosFields());
    // The two dates that ReportAssembly passes on as the bounds of GetInquerito().
    declareFields(cdsPeriodo, {text(QStringLiteral("CDPACIENTE"), 12),
                               readOnly(dateTime(QStringLiteral("DTINIINQU"))),
                               readOnly(dateTime(QStringLiteral("DTFININQU")))});
    declareFields(cdsInquerito,
                  {text(QStringLiteral("CDPACIENTE"), 12), dateTime(QStringLiteral("DTINIINQU")),
                   dateTime(QStringLiteral("DTFININQU")), dateTime(QStringLiteral("DTINQUERITO")),
                   text(QStringLiteral("CDMEDICASE"), 5),
                   floatNumber(QStringLiteral("QTALIMMEDCAS")), text(QStringLiteral("CDFILIAL"), 4),
                   text(QStringLiteral("CDSERVFILI"), 5),
                   floatNumber(QStringLiteral("QTALIMINQUER")),
                   text(QStringLiteral("NRSEQUINQUER"), 3), text(QStringLiteral("NMPRODUTO"), 200),
                   text(QStringLiteral("NMMEDICASE"), 40), text(QStringLiteral("NMSERVICO"), 40)});
    declareFields(cdsFrequencia,
                  {text(QStringLiteral("CDGRUPPROD"), 10), text(QStringLiteral("CDSUBGRPROD"), 10),
                   text(QStringLiteral("CDPACIENTE"), 12), text(QStringLiteral("IDFREQCONSAL"), 1),
                   text(QStringLiteral("NRFREQCONSAL"), 2)});
    // NRFREQCONSAL and IDFREQCONSAL have the same kinds and sizes here as in cdsFrequencia, so
    // values of the two sets can be compared directly.
    declareFields(cdsDescFreq,
                  {text(QStringLiteral("DSCONSALIM"), 20), text(QStringLiteral("NRFREQCONSAL"), 2),
                   text(QStringLiteral("IDFREQCONSAL"), 1)});
    declareFields(cdsExamReal,
                  {text(QStringLiteral("CDEXAME"), 4), text(QStringLiteral("CDPACIENTE"), 12),
                   dateTime(QStringLiteral("DTCONSPACI")), floatNumber(QStringLiteral("VRRESEXA")),
                   text(QStringLiteral("DSRESEXA"), 60), text(QStringLiteral("DSRECLASSI"), 30),
                   text(QStringLiteral("NMEXAME"), 40)});
    declareFields(cdsDiagPaciAnamnese, {fixedText(QStringLiteral("IDORDEM"), 1),
                                        text(QStringLiteral("NMDIAGNOST"), 250)});
    // This set and the four after it are filled together by GetDadosRel(). Their declarations must
    // agree with the packets that the method hands to them by position.
    declareFields(cdsLaudo,
                  {text(QStringLiteral("CDPACIENTE"), 12), dateTime(QStringLiteral("DTCONSPACI")),
                   blob(QStringLiteral("DSLAUDPACI")),
                   labelled(text(QStringLiteral("CDTIPOLAUDO"), 3), QString(), 3)});
    declareFields(cdsResuAval,
                  {text(QStringLiteral("CDPACIENTE"), 12), dateTime(QStringLiteral("DTCONSPACI")),
                   text(QStringLiteral("CDTBMETOAVAL"), 2), text(QStringLiteral("CDSEQUAVAL"), 2),
                   text(QStringLiteral("DSRESUAVAL"), 40),
                   text(QStringLiteral("DSCONTRESU"), 100)});
    declareFields(cdsNutricio,
                  {text(QStringLiteral("NRCRNNUTRICI"), 20), text(QStringLiteral("NMOPERADOR"), 40),
                   dateTime(QStringLiteral("DTCONSPACI"))});
    declareFields(cdsHabito, {blob(QStringLiteral("TXHABIALIM"))});
    declareFields(cdsInto, {blob(QStringLiteral("TXINTOALIM"))});

    netFichEtiq.setServerName(QStringLiteral("Ntr60000.rdmFichEtiq"));
    // The connection is told not to throw by itself; load() and GetDadosRel() pass the replies
    // through CheckResultServ() instead. A new call has to do the same, or a failed reply could be
    // taken for data.
    netFichEtiq.setThrowException(false);
    // The hook captures this, so the object must stay at its address while the hook is installed:
    // in a copied or moved object it would still refer to the old one.
    netFichEtiq.beforeConnect = [this](ntr::TNetConnection &sender) {
        netFichEtiqBeforeConnect(sender);
    };

    defineQryFilial(qryFilial);
    defineQryMetodo(qryMetodo);
    defineQryParaDiet(qryParaDiet);
    defineQryPesqPaci(qryPesqPaci);
}

FichEtiqData::~FichEtiqData() = default;

// Reads host and port when a connection is about to open rather than at construction, so a setting
// changed in the meantime is used by the next connection.
void FichEtiqData::netFichEtiqBeforeConnect(ntr::TNetConnection &sender)
{
    sender.setHost(ntr::WebURL());
    sender.setPort(ntr::WebPort());
}

// The one Get method without arguments: its list does not depend on branch or patient.
void FichEtiqData::GetTipoLaudo()
{
    load(cdsTipoLaudo, netFichEtiq, QStringLiteral("GetTipoLaudo"), {});
}

// Fills cdsVdPaciente, not cdsPaciente: the names of calls and sets are crossed between this
// method and GetVDPaciente(). The target set has the single field CDPACIENTE.
void FichEtiqData::GetPaciente(const QString &filial, const QString &paciente)
{
    load(cdsVdPaciente, netFichEtiq, QStringLiteral("GetPaciente"),
         {RpcArg::text(filial), RpcArg::text(paciente)});
}

// Fills cdsPaciente, the set with name and consultation date, despite the VD in the call's name.
// Exchanging the two targets would load packets into sets declared with other fields.
void FichEtiqData::GetVDPaciente(const QString &filial, const QString &paciente)
{
    load(cdsPaciente, netFichEtiq, QStringLiteral("GetVDPaciente"),
         {RpcArg::text(filial), RpcArg::text(paciente)});
}

// The server receives the arguments by position, so the start must stay before the end; both are
// dates and a swap would compile unnoticed.
void FichEtiqData::GetPesqExame(const QString &filial,
                                const QString &paciente,
                                const QDateTime &inicio,
                                const QDateTime &fim)
{
    load(cdsPesqExame, netFichEtiq, QStringLiteral("GetPesqExame"),
         {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(inicio),
          RpcArg::dateTime(fim)});
}

// Replaces the rows that ReportAssembly::run() walks, so it must not be called again while that
// loop is under way.
void FichEtiqData::GetDados(const QString &filial,
                            const QString &paciente,
                            const QDateTime &inicio,
                            const QDateTime &fim)
{
    load(cdsDados, netFichEtiq, QStringLiteral("GetDados"),
         {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(inicio),
          RpcArg::dateTime(fim)});
}

void FichEtiqData::GetPeriodo(const QString &filial, const QString &paciente)
{
    load(cdsPeriodo, netFichEtiq, QStringLiteral("GetPeriodo"),
         {RpcArg::text(filial), RpcArg::text(paciente)});
}

// Both bounds are sent even when the patient has no period; ReportAssembly then passes the zero
// date for each.
void FichEtiqData::GetInquerito(const QString &filial,
                                const QString &paciente,
                                const QDateTime &inicio,
                                const QDateTime &fim)
{
    load(cdsInquerito, netFichEtiq, QStringLiteral("GetInquerito"),
         {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(inicio),
          RpcArg::dateTime(fim)});
}

void FichEtiqData::GetFrequencia(const QString &filial, const QString &paciente)
{
    load(cdsFrequencia, netFichEtiq, QStringLiteral("GetFrequencia"),
         {RpcArg::text(filial), RpcArg::text(paciente)});
}

void FichEtiqData::GetDescFreq(const QString &filial, const QString &paciente)
{
    load(cdsDescFreq, netFichEtiq, QStringLiteral("GetDescFreq"),
         {RpcArg::text(filial), RpcArg::text(paciente)});
}

// Sends the list by value, so the caller's text stays as it was. The rows land in cdsExamReal, as
// with GetExamRealByRef(), and the later of the two calls wins.
void FichEtiqData::GetExamReal(const QString &filial,
                               const QString &paciente,
                               const QDateTime &consulta,
                               const QString &exames)
{
    load(cdsExamReal, netFichEtiq, QStringLiteral("GetExamReal"),
         {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(consulta),
          RpcArg::text(exames)});
}

// Calls the same server method as GetExamReal(); the difference is textRef, which lets the reply
// change exames. The caller must therefore pass a variable of its own and expect another text in
// it afterwards.
void FichEtiqData::GetExamRealByRef(const QString &filial,
                                    const QString &paciente,
                                    const QDateTime &consulta,
                                    QString &exames)
{
    load(cdsExamReal, netFichEtiq, QStringLiteral("GetExamReal"),
         {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(consulta),
          RpcArg::textRef(exames)});
}

void FichEtiqData::GetDiagPaciAna(const QString &filial,
                                  const QString &paciente,
                                  const QDateTime &consulta)
{
    load(cdsDiagPaciAnamnese, netFichEtiq, QStringLiteral("GetDiagPaciAna"),
         {RpcArg::text(filial), RpcArg::text(paciente), RpcArg::dateTime(consulta)});
}

// Makes one call for five data sets. load() cannot serve here, since it stores a whole reply in
// one set.
void FichEtiqData::GetDadosRel(const QString &filial,
                               const QString &pacienteDaConsulta,
                               const QDateTime &consulta)
{
    const QJsonValue data = ntr::CheckResultServ(
        netFichEtiq.call(
            QStringLiteral("GetDadosRel"),
            {RpcArg::text(filial), RpcArg::text(pacienteDaConsulta), RpcArg::dateTime(consulta)}),
        true, 0);
    // Tested separately because toArray() turns any other kind of value into an empty array, and
    // the message below would then report 0 packets instead of a wrong reply.
    if (!data.isArray()) {
        throw ntr::ServerError(QStringLiteral("GetDadosRel: o servidor não devolveu uma lista de "
                                              "pacotes; eram esperados 5."));
    }
    const QJsonArray packets = data.toArray();
    // Checked before a set is touched, so a wrong count leaves all five as they were. It also
    // keeps the index in the loop below within the array.
    if (packets.size() != 5) {
        throw ntr::ServerError(
            QStringLiteral("GetDadosRel: o servidor devolveu %1 pacotes; eram esperados 5.")
                .arg(packets.size()));
    }
    // The order is the contract with the server: packet 0 goes to cdsLaudo, 1 to cdsResuAval, 2 to
    // cdsNutricio, 3 to cdsHabito and 4 to cdsInto. If setData() throws midway, the sets before
    // that point already hold new rows and the others still hold the old ones.
    ClientDataSet *const targets[] = {&cdsLaudo, &cdsResuAval, &cdsNutricio, &cdsHabito, &cdsInto};
    for (int index = 0; index < 5; ++index)
        targets[index]->setData(packets.at(index));
}

} // namespace ntr60000
