#pragma once

#include "platform/core/wireformat.h"
#include "platform/data/fielddef.h"

#include <QLatin1StringView>
#include <QList>

// The contract between the screen and the application server for the remote data module
// "Ntr60000.rdmFichEtiq": its methods, their arguments and the packets they return, and the
// patient search statement that the server's allow-list accepts. The screen's calls and the
// server's module both read it from here.
namespace ntr::protocol {

inline constexpr QLatin1StringView fichEtiqServerName{"Ntr60000.rdmFichEtiq"};

/** The twelve method names. */
namespace method {
inline constexpr QLatin1StringView GetTipoLaudo{"GetTipoLaudo"};
inline constexpr QLatin1StringView GetPaciente{"GetPaciente"};
inline constexpr QLatin1StringView GetVDPaciente{"GetVDPaciente"};
inline constexpr QLatin1StringView GetPesqExame{"GetPesqExame"};
inline constexpr QLatin1StringView GetDados{"GetDados"};
inline constexpr QLatin1StringView GetPeriodo{"GetPeriodo"};
inline constexpr QLatin1StringView GetInquerito{"GetInquerito"};
inline constexpr QLatin1StringView GetFrequencia{"GetFrequencia"};
inline constexpr QLatin1StringView GetDescFreq{"GetDescFreq"};
inline constexpr QLatin1StringView GetExamReal{"GetExamReal"};
inline constexpr QLatin1StringView GetDiagPaciAna{"GetDiagPaciAna"};
inline constexpr QLatin1StringView GetDadosRel{"GetDadosRel"};
} // namespace method

/** One method: its arguments in call order and the columns of each packet it returns. */
struct Method
{
    QLatin1StringView name;
    QList<wire::ArgKind> arguments;
    /** One packet; GetDadosRel alone returns an array of five, in this order. */
    QList<FieldDefs> packets;
};

/** The twelve methods, in call-table order. */
const QList<Method> &fichEtiqMethods();

/** The method of that name; throws ntr::Error for a name the module does not have. */
const Method &fichEtiqMethod(QLatin1StringView name);

/** The single packet of a method that returns one. */
const FieldDefs &packetOf(QLatin1StringView methodName);

/** Positions of GetDadosRel's five packets. */
enum class DadosRel { Laudo, ResuAval, Nutricio, Habito, Into };
inline constexpr int dadosRelPacketCount = 5;
const FieldDefs &dadosRelPacket(DadosRel which);

/** The value of an exam list argument that stands for all exams ("Todos"). */
inline constexpr QLatin1StringView allCodes{"T"};

/**
 * The patient search statement, for :P_CDFILIAL, in the line layout of the general dialect
 * and in the one of the other three dialects. Both fold to the same text (runs of blanks to
 * one space), which is what the server's allow-list compares.
 */
const QStringList &patientSearchLines();
const QStringList &patientSearchDialectLines();

/** Runs of blanks (spaces, tabs, line breaks) folded to one space, ends trimmed. */
QString foldBlanks(const QString &statement);

} // namespace ntr::protocol
