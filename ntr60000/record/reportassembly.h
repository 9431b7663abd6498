#pragma once

#include "ntr60000/calls/fichetiqdata.h"
#include "platform/data/clientdataset.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace ntr60000 {

/**
 * What the assembly reads from the screen. Every value is asked for at its use, never kept:
 * the output commands may have adjusted the patient code just before.
 */
class AssemblyInputs
{
public:
    virtual ~AssemblyInputs() = default;

    /** The text of medCdFilial. */
    virtual QString branchCode() const = 0;
    /** The text of medCdPaciente. */
    virtual QString patientCode() const = 0;
    /** The dates of depDataConsulta and depFinConsulta. */
    virtual QDateTime periodStart() const = 0;
    virtual QDateTime periodEnd() const = 0;
    /** Whether rbtListaExame ("Lista") is selected. */
    virtual bool examListSelected() const = 0;
    /** stListaExame; GetExamReal may replace it in the "Lista" case. */
    virtual QString &examList() = 0;
    /** The host's main window, under which the busy indicator shows. */
    virtual QWidget *mainWindow() const = 0;
    /** The text of the key "Pac_Inf" of msgPadrao. */
    virtual QString patientRequiredMessage() const = 0;
    /** Puts the input focus on medCdPaciente. */
    virtual void focusPatientField() = 0;
};

/**
 * Rebuilds the report record set: one record per consultation row of GetDados, each inserted
 * before the record completed last, so the set holds them in reverse packet order. Runs under
 * the busy indicator (kind 6), with the progress "Consulta N de M" before each record.
 *
 * run() throws UserError (after focusing the patient field) for an empty patient code, before
 * any server call. Any other error stops it where it happened and is passed on unchanged: the
 * busy indicator is hidden, records completed before stay, the record under construction is
 * dropped. cdsRelat is emptied only once GetDados and GetPeriodo have loaded.
 *
 * The calls of different consultations do not depend on each other, so with the host's
 * serverConnections above 1 they go over that many kept-alive connections at once (netFichEtiq
 * and others like it, closed at the end), each consultation's calls in their order on one
 * connection, while the records are still built one by one in the consultations' order from
 * the answers. The server thus receives the same calls with the same arguments. With 1, or
 * with the exam list going by reference (each call sends what the one before handed back),
 * the calls go one at a time on netFichEtiq.
 */
class ReportAssembly
{
public:
    ReportAssembly(AssemblyInputs &inputs,
                   FichEtiqData &data,
                   ntr::ClientDataSet &cdsRelat,
                   QString &stUltServico);

    void run();

private:
    using Answer = std::function<ntr::ServerResult(int call, const FichEtiqData::Request &)>;

    void checkPatient();
    int connectionCount() const;
    void buildRecordsOneByOne();
    void buildRecordsAtOnce(int connections);
    /** Opens a record for every consultation row and completes it with build(row number). */
    void forEachConsultation(const std::function<void(int row)> &build);
    /** The six calls of the current consultation row, in their order. */
    QList<FichEtiqData::Request> consultationRequests();
    /** Loads answer(i) for each request before the sections that read it. */
    void buildRecord(const QList<FichEtiqData::Request> &requests, const Answer &answer);

    AssemblyInputs &m_inputs;
    FichEtiqData &m_data;
    ntr::ClientDataSet &m_cdsRelat;
    QString &m_stUltServico;
};

} // namespace ntr60000
