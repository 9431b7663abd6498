#pragma once

#include "appserver/rpc.h"
#include "protocol/fichetiqcontract.h"

#include <QList>
#include <QString>

namespace ntr::appserver {

class PacketJson;
class WorkerDatabase;

/** One method of the remote data module "Ntr60000.rdmFichEtiq". */
struct MethodSpec
{
    QString name;
    QList<ArgKind> kinds;
    /** Every method but GetTipoLaudo takes branch (argument 0) and patient (argument 1):
     *  the branch is checked against the operator and the read is audited. */
    bool readsPatient = true;
    CallResult (*run)(WorkerDatabase &db, const QList<Argument> &args) = nullptr;
    QList<int> maxLengths; ///< per argument; the rest up to maxTextLength
};

using protocol::fichEtiqServerName;

/** The method of that name, or null. */
const MethodSpec *findFichEtiqMethod(const QString &name);

/** The writer of a method's which-th answer packet, made once for the process. */
const PacketJson &answerPacket(QLatin1StringView methodName, qsizetype which = 0);

/** The twelve methods, in the order of the contract. */
const QList<MethodSpec> &fichEtiqMethods();

/**
 * The exam code list as GetExamReal hands it back: codes split on ",", trimmed, empty ones
 * and repeats dropped, the rest in the order given, joined by ",". "T" (all exams) stays "T".
 */
QString normalisedExamList(const QString &list);

} // namespace ntr::appserver
