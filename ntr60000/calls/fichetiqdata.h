#pragma once

#include "platform/data/clientdataset.h"
#include "platform/db/tadoibquery.h"
#include "platform/net/tnetconnection.h"

#include <QDateTime>
#include <QString>

namespace ntr60000 {

/**
 * The screen's data components: the connection to "Ntr60000.rdmFichEtiq", the client data
 * sets that receive its packets (each declared with its fields), the four statements on the
 * host's database, and the data sources over them. Each call passes its result through
 * CheckResultServ(result, true, 0) and assigns it to its data set, which then stands on its
 * first row. The screen class derives from this, so these names read as the screen's members.
 */
class FichEtiqData
{
public:
    FichEtiqData();
    virtual ~FichEtiqData();

    ntr::TNetConnection netFichEtiq;

    ntr::ClientDataSet cdsTipoLaudo{QStringLiteral("cdsTipoLaudo")};
    ntr::ClientDataSet cdsVdPaciente{QStringLiteral("cdsVdPaciente")};
    ntr::ClientDataSet cdsPaciente{QStringLiteral("cdsPaciente")};
    ntr::ClientDataSet cdsPesqExame{QStringLiteral("cdsPesqExame")};
    ntr::ClientDataSet cdsDados{QStringLiteral("cdsDados")};
    ntr::ClientDataSet cdsPeriodo{QStringLiteral("cdsPeriodo")};
    ntr::ClientDataSet cdsInquerito{QStringLiteral("cdsInquerito")};
    ntr::ClientDataSet cdsFrequencia{QStringLiteral("cdsFrequencia")};
    ntr::ClientDataSet cdsDescFreq{QStringLiteral("cdsDescFreq")};
    ntr::ClientDataSet cdsExamReal{QStringLiteral("cdsExamReal")};
    ntr::ClientDataSet cdsDiagPaciAnamnese{QStringLiteral("cdsDiagPaciAnamnese")};
    ntr::ClientDataSet cdsLaudo{QStringLiteral("cdsLaudo")};
    ntr::ClientDataSet cdsResuAval{QStringLiteral("cdsResuAval")};
    ntr::ClientDataSet cdsNutricio{QStringLiteral("cdsNutricio")};
    ntr::ClientDataSet cdsHabito{QStringLiteral("cdsHabito")};
    ntr::ClientDataSet cdsInto{QStringLiteral("cdsInto")};

    ntr::TADOIBQuery qryFilial{QStringLiteral("qryFilial")};
    ntr::TADOIBQuery qryMetodo{QStringLiteral("qryMetodo")};
    ntr::TADOIBQuery qryParaDiet{QStringLiteral("qryParaDiet")};
    ntr::TADOIBQuery qryPesqPaci{QStringLiteral("qryPesqPaci")};

    ntr::DataSource dtsTipoLaudo__{&cdsTipoLaudo};
    ntr::DataSource dtsPaciente{&cdsPaciente};
    ntr::DataSource dtsPesqExame__{&cdsPesqExame};
    ntr::DataSource dtsFilial{&qryFilial.Query()};
    ntr::DataSource dtsMetodo__{&qryMetodo.Query()};

    /** Sets host and port from WebURL and WebPort; the connection's before-connect event. */
    void netFichEtiqBeforeConnect(ntr::TNetConnection &sender);

    // The twelve methods, arguments in call order.
    void GetTipoLaudo();
    void GetPaciente(const QString &filial, const QString &paciente);
    void GetVDPaciente(const QString &filial, const QString &paciente);
    void GetPesqExame(const QString &filial,
                      const QString &paciente,
                      const QDateTime &inicio,
                      const QDateTime &fim);
    void GetDados(const QString &filial,
                  const QString &paciente,
                  const QDateTime &inicio,
                  const QDateTime &fim);
    void GetPeriodo(const QString &filial, const QString &paciente);
    void GetInquerito(const QString &filial,
                      const QString &paciente,
                      const QDateTime &inicio,
                      const QDateTime &fim);
    void GetFrequencia(const QString &filial, const QString &paciente);
    void GetDescFreq(const QString &filial, const QString &paciente);
    /** Exams passed by value ("T" for all). */
    void GetExamReal(const QString &filial,
                     const QString &paciente,
                     const QDateTime &consulta,
                     const QString &exames);
    /** Exam code list passed by reference: the server's value replaces exames. */
    void GetExamRealByRef(const QString &filial,
                          const QString &paciente,
                          const QDateTime &consulta,
                          QString &exames);
    void GetDiagPaciAna(const QString &filial, const QString &paciente, const QDateTime &consulta);
    /** Loads the five packets; a result that is not exactly five packets throws. */
    void GetDadosRel(const QString &filial,
                     const QString &pacienteDaConsulta,
                     const QDateTime &consulta);

    /**
     * The calls made for every consultation, split in two so that another connection may send
     * them: the request as the server receives it, and the loading of its answer into the
     * method's data sets, which the methods above do in one.
     */
    struct Request
    {
        QLatin1StringView method;
        QList<ntr::RpcArg> args;
    };
    static Request GetInqueritoRequest(const QString &filial,
                                       const QString &paciente,
                                       const QDateTime &inicio,
                                       const QDateTime &fim);
    static Request GetFrequenciaRequest(const QString &filial, const QString &paciente);
    static Request GetDescFreqRequest(const QString &filial, const QString &paciente);
    static Request GetExamRealRequest(const QString &filial,
                                      const QString &paciente,
                                      const QDateTime &consulta,
                                      const QString &exames);
    /** The server's value for exames replaces it when the answer is loaded. */
    static Request GetExamRealByRefRequest(const QString &filial,
                                           const QString &paciente,
                                           const QDateTime &consulta,
                                           QString &exames);
    static Request GetDiagPaciAnaRequest(const QString &filial,
                                         const QString &paciente,
                                         const QDateTime &consulta);
    static Request GetDadosRelRequest(const QString &filial,
                                      const QString &pacienteDaConsulta,
                                      const QDateTime &consulta);
    /** Sends request on netFichEtiq and loads the answer. */
    void send(const Request &request);
    /** Loads the answer to a request of method, as sending it on netFichEtiq would. */
    void loadAnswer(QLatin1StringView method, const ntr::ServerResult &answer);
};

} // namespace ntr60000
