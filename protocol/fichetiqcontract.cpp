/*
 * Holds the tables that describe the module's remote methods, and the patient search text. Small
 * helpers build the column definitions, makeMethods() joins them into one list, and
 * fichEtiqMethods() builds that list at first use and keeps it. fichEtiqMethod(), packetOf() and
 * dadosRelPacket() look things up in that same list, so the references they return stay valid
 * until static objects are destroyed at exit. Names, sizes and order are shared by both ends of a
 * call, so a change here affects both.
 */
#include "protocol/fichetiqcontract.h"

#include "platform/core/errors.h"

#include <QRegularExpression>

namespace ntr::protocol {

namespace {

using wire::ArgKind;

FieldDef text(const char *name, int size)
{
    return FieldDef::text(QString::fromLatin1(name), size);
}

// Asks for FixedString explicitly, where text() leaves the type to FieldDef::text. IDMARCADO is
// built with this helper in GetPesqExame and with text() in GetTipoLaudo.
FieldDef fixedText(const char *name, int size)
{
    return FieldDef::of(QString::fromLatin1(name), FieldType::FixedString, size);
}

FieldDef dateTime(const char *name)
{
    return FieldDef::dateTime(QString::fromLatin1(name));
}

FieldDef number(const char *name)
{
    return FieldDef::of(QString::fromLatin1(name), FieldType::Float);
}

FieldDef blob(const char *name)
{
    return FieldDef::of(QString::fromLatin1(name), FieldType::Blob);
}

/** stem1 ... stem6, each a text of size characters. */
void appendFamily(FieldDefs &fields, const char *stem, int size)
{
    for (int n = 1; n <= 6; ++n)
        fields.append(FieldDef::text(QString::fromLatin1(stem) + QString::number(n), size));
}

// The packet has 80 columns: 17 listed singly, 36 from the six families of six, 4 of size 50, 22
// of size 4, and PESOMETRO last. Families are appended whole, so PER1 to PER6 come before
// SERVICO1.
FieldDefs dadosPacket()
{
    FieldDefs f = {text("CDPACIENTE", 12), dateTime("DTCONSPACI"), text("NMPACIENTE", 80),
                   text("IDSEXOPACI", 1),  dateTime("DTNASCPACI"), text("NMNIASNUTR", 50),
                   text("CDALTURA", 2),    text("DSALTURA", 30),   text("CDPESO", 2),
                   text("DSPESO", 30),     text("CDPUNHO", 2),     text("DSPUNHO", 30),
                   text("CDCINTURA", 2),   text("DSCINTURA", 30),  number("IMC"),
                   number("PESOID1"),      number("PESOID2")};
    appendFamily(f, "PER", 24);
    appendFamily(f, "SERVICO", 40);
    appendFamily(f, "PRODUTO", 50);
    appendFamily(f, "MEDIDA", 40);
    appendFamily(f, "QUANTIDADE", 10);
    appendFamily(f, "TOTAL", 10);
    for (const char *name : {"PREFE1", "PREFE2", "INTOLE1", "INTOLE2"})
        f.append(text(name, 50));
    for (const char *name :
         {"LEIT", "BOVI", "SUIN", "AVE",  "PEIX", "MIUD", "OVOS", "LEGU", "HORT", "FRUT", "EMBU",
          "ENLA", "SALG", "DOCE", "BEBI", "REFR", "SUCO", "OLEO", "MARG", "MANT", "HIDR", "ANIM"})
        f.append(text(name, 4));
    f.append(text("PESOMETRO", 40));
    return f;
}

QList<Method> makeMethods()
{
    const auto t = ArgKind::Text;
    const auto d = ArgKind::DateTime;
    const FieldDefs periodo
        = {text("CDPACIENTE", 12), dateTime("DTINIINQU"), dateTime("DTFININQU")};
    const FieldDefs inquerito
        = {text("CDPACIENTE", 12),  dateTime("DTINIINQU"),  dateTime("DTFININQU"),
           dateTime("DTINQUERITO"), text("CDMEDICASE", 5),  number("QTALIMMEDCAS"),
           text("CDFILIAL", 4),     text("CDSERVFILI", 5),  number("QTALIMINQUER"),
           text("NRSEQUINQUER", 3), text("NMPRODUTO", 200), text("NMMEDICASE", 40),
           text("NMSERVICO", 40)};
    const FieldDefs frequencia
        = {text("CDGRUPPROD", 10), text("CDSUBGRPROD", 10), text("CDPACIENTE", 12),
           text("IDFREQCONSAL", 1), text("NRFREQCONSAL", 2)};
    const FieldDefs examReal
        = {text("CDEXAME", 4),   text("CDPACIENTE", 12), dateTime("DTCONSPACI"), number("VRRESEXA"),
           text("DSRESEXA", 60), text("DSRECLASSI", 30), text("NMEXAME", 40)};
    // The order must follow the DadosRel enum, because dadosRelPacket() uses the enum value as an
    // index: DadosRel::Nutricio is 2 and finds the packet that starts with NRCRNNUTRICI. A sixth
    // packet would also need a new enumerator and a higher dadosRelPacketCount.
    const QList<FieldDefs> dadosRel = {
        {text("CDPACIENTE", 12), dateTime("DTCONSPACI"), blob("DSLAUDPACI"),
         text("CDTIPOLAUDO", 3)},
        {text("CDPACIENTE", 12), dateTime("DTCONSPACI"), text("CDTBMETOAVAL", 2),
         text("CDSEQUAVAL", 2), text("DSRESUAVAL", 40), text("DSCONTRESU", 100)},
        {text("NRCRNNUTRICI", 20), text("NMOPERADOR", 40), dateTime("DTCONSPACI")},
        {blob("TXHABIALIM")},
        {blob("TXINTOALIM")},
    };
    // Each entry is the name, the argument kinds in call order and the list of packets. In the
    // last part the outer braces make that list: periodo and the like are single packets and need
    // them, while dadosRel is already a list and stands bare. Empty braces in second place, as for
    // GetTipoLaudo, mean a call without arguments.
    return {
        {method::GetTipoLaudo,
         {},
         {{text("IDMARCADO", 1), text("CDTIPOLAUDO", 3), text("NMTIPOLAUDO", 30)}}},
        {method::GetPaciente, {t, t}, {{text("CDPACIENTE", 12)}}},
        {method::GetVDPaciente,
         {t, t},
         {{text("CDPACIENTE", 12), text("NMPACIENTE", 80), dateTime("DTCONSPACI")}}},
        {method::GetPesqExame,
         {t, t, d, d},
         {{fixedText("IDMARCADO", 1), text("CDEXAME", 4), text("NMEXAME", 40)}}},
        {method::GetDados, {t, t, d, d}, {dadosPacket()}},
        {method::GetPeriodo, {t, t}, {periodo}},
        {method::GetInquerito, {t, t, d, d}, {inquerito}},
        {method::GetFrequencia, {t, t}, {frequencia}},
        {method::GetDescFreq,
         {t, t},
         {{text("DSCONSALIM", 20), text("NRFREQCONSAL", 2), text("IDFREQCONSAL", 1)}}},
        {method::GetExamReal, {t, t, d, ArgKind::TextOrRef}, {examReal}},
        {method::GetDiagPaciAna, {t, t, d}, {{fixedText("IDORDEM", 1), text("NMDIAGNOST", 250)}}},
        {method::GetDadosRel, {t, t, d}, dadosRel},
    };
}

} // namespace

// The static is built once, at the first call; other threads that call meanwhile wait until it is
// finished.
const QList<Method> &fichEtiqMethods()
{
    static const QList<Method> methods = makeMethods();
    return methods;
}

// Compares the names one by one and exactly, case included. The result refers into the static
// list, so the loop must go over references: a copy would be gone on return.
const Method &fichEtiqMethod(QLatin1StringView name)
{
    for (const Method &method : fichEtiqMethods()) {
        if (method.name == name)
            return method;
    }
    throw Error(QStringLiteral("O módulo %1 não tem o método %2.").arg(fichEtiqServerName, name));
}

// Each entry of the table has at least one packet, so constFirst() has something to return. For
// GetDadosRel it gives just the Laudo packet; use dadosRelPacket() there.
const FieldDefs &packetOf(QLatin1StringView methodName)
{
    return fichEtiqMethod(methodName).packets.constFirst();
}

const FieldDefs &dadosRelPacket(DadosRel which)
{
    return fichEtiqMethod(method::GetDadosRel).packets.at(int(which));
}

// The lines carry no line ends, so they must be joined with a break or a blank; otherwise
// DTCONSPACI and FROM would run together. The inner SELECT gives one row per patient with the
// latest DTCONSPACI, and a patient without a row in CONSPACI does not appear.
const QStringList &patientSearchLines()
{
    static const QStringList lines = {
        QStringLiteral("SELECT"),
        QStringLiteral("   CDPACIENTE,"),
        QStringLiteral("   NMPACIENTE,"),
        QStringLiteral("   DTCONSPACI"),
        QStringLiteral("FROM (SELECT"),
        QStringLiteral("                 P.CDPACIENTE,  P.NMPACIENTE,"),
        QStringLiteral("                 MAX(C.DTCONSPACI) AS DTCONSPACI"),
        QStringLiteral("             FROM"),
        QStringLiteral("                 PACIENTE P, CONSPACI C"),
        QStringLiteral("             WHERE"),
        QStringLiteral("                  (P.CDFILIAL = :P_CDFILIAL) AND"),
        QStringLiteral("                  (C.CDPACIENTE = P.CDPACIENTE)"),
        QStringLiteral("             GROUP BY "),
        QStringLiteral("                  P.CDPACIENTE, P.NMPACIENTE) PACICONS"),
        QStringLiteral("WHERE (CDPACIENTE = CDPACIENTE)"),
        QStringLiteral("ORDER BY NMPACIENTE"),
    };
    return lines;
}

// A change of wording must be made in patientSearchLines() too, or the two no longer fold to the
// same text. A line may break where a blank already stands, but a break inside "(P.CDFILIAL" would
// leave "( P.CDFILIAL" after folding.
const QStringList &patientSearchDialectLines()
{
    static const QStringList lines = {
        QStringLiteral("SELECT"),
        QStringLiteral("   CDPACIENTE,"),
        QStringLiteral("   NMPACIENTE,"),
        QStringLiteral("   DTCONSPACI"),
        QStringLiteral("FROM (SELECT P.CDPACIENTE,  P.NMPACIENTE,"),
        QStringLiteral("             MAX(C.DTCONSPACI) AS DTCONSPACI"),
        QStringLiteral("      FROM PACIENTE P, CONSPACI C"),
        QStringLiteral("      WHERE"),
        QStringLiteral("         (P.CDFILIAL = :P_CDFILIAL) AND"),
        QStringLiteral("         (C.CDPACIENTE = P.CDPACIENTE)"),
        QStringLiteral("      GROUP BY P.CDPACIENTE, P.NMPACIENTE) PACICONS"),
        QStringLiteral("WHERE (CDPACIENTE = CDPACIENTE)"),
        QStringLiteral("ORDER BY NMPACIENTE"),
    };
    return lines;
}

// Folding changes the amount of blank space, not its presence, and leaves letter case alone:
// "GROUP BY ", a line break and an indented "P.CDPACIENTE" become "GROUP BY P.CDPACIENTE".
QString foldBlanks(const QString &statement)
{
    return statement.simplified();
}

} // namespace ntr::protocol
