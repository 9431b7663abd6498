/*
 * Holds one function per method, each running its SQL on the calling thread's connection and
 * returning the rows as JSON text. makeMethods() joins these functions to the argument lists of
 * the contract, findFichEtiqMethod() looks one up by name, and AppServer::handle() runs it. The
 * functions index their arguments without checking, so the list must have been decoded against the
 * contract first. Each SELECT lists its columns in the order of the packet that answerPacket()
 * supplies. Values from the client are bound to placeholders and never become part of the SQL
 * text.
 */
#include "appserver/fichetiqmodule.h"

#include "appserver/packetjson.h"
#include "appserver/workerdatabase.h"
#include "database/database.h"
#include "platform/core/wireformat.h"
#include "protocol/fichetiqcontract.h"

#include <algorithm>
#include <map>
#include <vector>

namespace ntr::appserver {

namespace {

using database::dateTimeToDb;
using namespace protocol;

/** The method's answer: the rows of sql as its packet. */
CallResult packetResult(WorkerDatabase &db,
                        QLatin1StringView methodName,
                        const QString &sql,
                        const QVariantList &values)
{
    // The second member, the changed arguments, starts empty; getExamReal() is the one that fills
    // it.
    return {db.select(answerPacket(methodName), sql, values), {}};
}

/** A consultation period: whole days from the start date through the end date. */
QVariantList dayRange(const QDateTime &start, const QDateTime &end)
{
    // Gives a half-open range, to be used with >= and <. From the 1st at 14:30 through the 5th at
    // 09:00 becomes midnight of the 1st up to, but not including, midnight of the 6th, so the
    // whole last day counts.
    return {dateTimeToDb(QDateTime(start.date(), QTime(0, 0), Qt::UTC)),
            dateTimeToDb(QDateTime(end.date().addDays(1), QTime(0, 0), Qt::UTC))};
}

CallResult getTipoLaudo(WorkerDatabase &db, const QList<Argument> &)
{
    return packetResult(db, method::GetTipoLaudo,
                        QStringLiteral("SELECT '', CDTIPOLAUDO, NMTIPOLAUDO FROM TIPOLAUDO "
                                       "ORDER BY CDTIPOLAUDO"),
                        {});
}

CallResult getPaciente(WorkerDatabase &db, const QList<Argument> &a)
{
    // The row repeats the code that was asked for; what matters is whether there is one. An
    // unknown patient gives a packet without rows.
    return packetResult(db, method::GetPaciente,
                        QStringLiteral("SELECT CDPACIENTE FROM PACIENTE "
                                       "WHERE CDFILIAL = ? AND CDPACIENTE = ?"),
                        {a[0].text, a[1].text});
}

CallResult getVDPaciente(WorkerDatabase &db, const QList<Argument> &a)
{
    // Finds the patient's last consultation. The inner join means that a patient without
    // consultations gives no row at all, not a row with a null date.
    const QString sql
        = QStringLiteral(
              "SELECT P.CDPACIENTE, P.NMPACIENTE, %1 FROM PACIENTE P "
              "JOIN CONSPACI C ON C.CDFILIAL = P.CDFILIAL AND C.CDPACIENTE = P.CDPACIENTE "
              "WHERE P.CDFILIAL = ? AND P.CDPACIENTE = ? GROUP BY P.CDPACIENTE, P.NMPACIENTE")
              .arg(db.dt(QStringLiteral("MAX(C.DTCONSPACI)")));
    return packetResult(db, method::GetVDPaciente, sql, {a[0].text, a[1].text});
}

CallResult getPesqExame(WorkerDatabase &db, const QList<Argument> &a)
{
    // The grouping lists each exam once, however many times it was done in the period.
    const QString sql = QStringLiteral(
        "SELECT '', E.CDEXAME, E.NMEXAME FROM EXAMREAL R JOIN EXAME E ON E.CDEXAME = R.CDEXAME "
        "WHERE R.CDFILIAL = ? AND R.CDPACIENTE = ? AND R.DTCONSPACI >= ? AND R.DTCONSPACI < ? "
        "GROUP BY E.CDEXAME, E.NMEXAME ORDER BY E.CDEXAME");
    // Values are bound by position: branch, patient, then the two bounds, as the question marks
    // stand in the statement.
    return packetResult(db, method::GetPesqExame, sql,
                        QVariantList{a[0].text, a[1].text}
                            + dayRange(a[2].dateTime, a[3].dateTime));
}

/** Consultations of the period, oldest first: the order in which the screen walks them. */
CallResult getDados(WorkerDatabase &db, const QList<Argument> &a)
{
    // The columns between PESOID2 and PESOMETRO are part of the packet but not read by the
    // screen; they travel as nulls.
    const FieldDefs &layout = packetOf(method::GetDados);
    // Gives a column's index in the packet layout. An unknown name gives the size of the layout,
    // so both names used below must exist in it.
    const auto position = [&layout](QLatin1String name) {
        return std::find_if(layout.begin(), layout.end(),
                            [name](const FieldDef &f) { return f.name == name; })
               - layout.begin();
    };
    // Counted from the layout, so the statement follows when the contract gains or loses a column
    // there. PESOID2 is at index 16; with PESOMETRO at 20 there would be 3 nulls. At least one
    // column must lie between them, or the SELECT would have an empty item.
    const int unreadCount
        = int(position(QLatin1String("PESOMETRO")) - position(QLatin1String("PESOID2")) - 1);
    const QString unread = QStringList(unreadCount, QStringLiteral("NULL")).join(QLatin1Char(','));
    const QString sql
        = QStringLiteral(
              "SELECT C.CDPACIENTE, %1, P.NMPACIENTE, P.IDSEXOPACI, %2, C.NMNIASNUTR, "
              "C.CDALTURA, C.DSALTURA, C.CDPESO, C.DSPESO, C.CDPUNHO, C.DSPUNHO, C.CDCINTURA, "
              "C.DSCINTURA, C.IMC, C.PESOID1, C.PESOID2, %3, C.PESOMETRO "
              "FROM CONSPACI C JOIN PACIENTE P ON P.CDFILIAL = C.CDFILIAL AND P.CDPACIENTE = "
              "C.CDPACIENTE "
              "WHERE C.CDFILIAL = ? AND C.CDPACIENTE = ? AND C.DTCONSPACI >= ? AND C.DTCONSPACI < "
              "? "
              "ORDER BY C.DTCONSPACI")
              .arg(db.dt(QStringLiteral("C.DTCONSPACI")), db.dt(QStringLiteral("P.DTNASCPACI")),
                   unread);
    return packetResult(db, method::GetDados, sql,
                        QVariantList{a[0].text, a[1].text}
                            + dayRange(a[2].dateTime, a[3].dateTime));
}

/** Diet-survey periods, latest first: the first row is the one reported. */
CallResult getPeriodo(WorkerDatabase &db, const QList<Argument> &a)
{
    const QString sql
        = QStringLiteral("SELECT CDPACIENTE, %1, %2 FROM INQUERITO "
                         "WHERE CDFILIAL = ? AND CDPACIENTE = ? ORDER BY DTINIINQU DESC")
              .arg(db.dt(QStringLiteral("DTINIINQU")), db.dt(QStringLiteral("DTFININQU")));
    return packetResult(db, method::GetPeriodo, sql, {a[0].text, a[1].text});
}

/**
 * Items of the surveys within [start, end], in report order. With the zero date-time for
 * both (the patient has no survey period on the screen) the patient's latest survey.
 */
CallResult getInquerito(WorkerDatabase &db, const QList<Argument> &a)
{
    // Both dates must be zero; with one of them set the range form is used.
    const bool latest
        = a[2].dateTime == zeroDateTime(Qt::UTC) && a[3].dateTime == zeroDateTime(Qt::UTC);
    // Either form brings exactly two placeholders, which stand last in the statement. The range
    // compares full date-times and includes both ends, unlike dayRange(), and a survey has to lie
    // wholly inside it.
    const QString period
        = latest ? QStringLiteral("I.DTINIINQU = (SELECT MAX(DTINIINQU) FROM INQUERITO "
                                  "WHERE CDFILIAL = ? AND CDPACIENTE = ?)")
                 : QStringLiteral("I.DTINIINQU >= ? AND I.DTFININQU <= ?");
    // Items keep their row when the household measure or the service is not found, with a null
    // name, because those joins are left joins. The product join is an inner one, so an item
    // without its product is dropped.
    const QString sql
        = QStringLiteral(
              "SELECT I.CDPACIENTE, %1, %2, %3, T.CDMEDICASE, T.QTALIMMEDCAS, T.CDFILIAL, "
              "T.CDSERVFILI, T.QTALIMINQUER, T.NRSEQUINQUER, P.NMPRODUTO, M.NMMEDICASE, "
              "S.NMSERVICO "
              "FROM INQUERITO I "
              "JOIN ITEMINQU T ON T.CDFILIAL = I.CDFILIAL AND T.CDPACIENTE = I.CDPACIENTE "
              "AND T.DTINIINQU = I.DTINIINQU "
              "JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO "
              "LEFT JOIN MEDICASE M ON M.CDMEDICASE = T.CDMEDICASE "
              "LEFT JOIN SERVFILI S ON S.CDFILIAL = T.CDFILIAL AND S.CDSERVFILI = T.CDSERVFILI "
              "WHERE I.CDFILIAL = ? AND I.CDPACIENTE = ? AND %4 "
              "ORDER BY I.DTINIINQU, T.NRSEQUINQUER")
              .arg(db.dt(QStringLiteral("I.DTINIINQU")), db.dt(QStringLiteral("I.DTFININQU")),
                   db.dt(QStringLiteral("I.DTINQUERITO")), period);
    // For the latest survey the branch and patient are given twice, once for the outer query and
    // once for the subquery.
    const QVariantList values
        = latest ? QVariantList{a[0].text, a[1].text, a[0].text, a[1].text}
                 : QVariantList{a[0].text, a[1].text, dateTimeToDb(a[2].dateTime),
                                dateTimeToDb(a[3].dateTime)};
    return packetResult(db, method::GetInquerito, sql, values);
}

/** Food-frequency answers in answer order: of two rows of one sub-group the later counts. */
CallResult getFrequencia(WorkerDatabase &db, const QList<Argument> &a)
{
    return packetResult(
        db, method::GetFrequencia,
        QStringLiteral("SELECT CDGRUPPROD, CDSUBGRPROD, CDPACIENTE, IDFREQCONSAL, NRFREQCONSAL "
                       "FROM FREQCONS WHERE CDFILIAL = ? AND CDPACIENTE = ? ORDER BY NRSEQFREQ"),
        {a[0].text, a[1].text});
}

CallResult getDescFreq(WorkerDatabase &db, const QList<Argument> &a)
{
    return packetResult(
        db, method::GetDescFreq,
        QStringLiteral("SELECT DSCONSALIM, NRFREQCONSAL, IDFREQCONSAL FROM DESCFREQ "
                       "WHERE CDFILIAL = ? AND CDPACIENTE = ? ORDER BY NRSEQDESC"),
        {a[0].text, a[1].text});
}

/** Exam results of the consultation in report order (the two to report come first). */
CallResult getExamReal(WorkerDatabase &db, const QList<Argument> &a)
{
    // Trimmed and without repeats, so that the number of placeholders and the list sent back both
    // follow from the same text.
    const QString list = normalisedExamList(a[3].text);
    QVariantList values = {a[0].text, a[1].text, dateTimeToDb(a[2].dateTime)};
    QString examFilter;
    if (list != allCodes) {
        // Splitting an empty text would give one empty code instead of none, so that case is
        // handled apart.
        const QStringList codes = list.isEmpty() ? QStringList() : list.split(QLatin1Char(','));
        if (codes.isEmpty()) {
            // No exam chosen: nothing to report, but the packet keeps its columns.
            examFilter = QStringLiteral(" AND 1 = 0");
        } else {
            // One placeholder per code: the list "3,7" adds IN (?,?) and brings the bound values
            // from three to five.
            examFilter
                = QStringLiteral(" AND R.CDEXAME IN (%1)")
                      .arg(QStringList(codes.size(), QStringLiteral("?")).join(QLatin1Char(',')));
            // Appended after the date because the filter comes after the date condition in the
            // statement.
            for (const QString &code : codes)
                values.append(code);
        }
    }
    const QString sql
        = QStringLiteral(
              "SELECT R.CDEXAME, R.CDPACIENTE, %1, R.VRRESEXA, R.DSRESEXA, R.DSRECLASSI, E.NMEXAME "
              "FROM EXAMREAL R JOIN EXAME E ON E.CDEXAME = R.CDEXAME "
              "WHERE R.CDFILIAL = ? AND R.CDPACIENTE = ? AND R.DTCONSPACI = ?%2 "
              "ORDER BY R.NRORDEM, R.CDEXAME")
              .arg(db.dt(QStringLiteral("R.DTCONSPACI")), examFilter);
    CallResult result = packetResult(db, method::GetExamReal, sql, values);
    // Index 3 is the position of the list among the arguments. When the client passed it by
    // reference it gets the normalised text back: " 7, 3,7" returns as "7,3".
    if (a[3].byReference)
        result.refs.insert(3, list);
    return result;
}

/** Diagnoses in list order: IDORDEM, then name. */
CallResult getDiagPaciAna(WorkerDatabase &db, const QList<Argument> &a)
{
    // The consultation is matched by its exact date-time, not by day, so the value must be the one
    // stored.
    return packetResult(
        db, method::GetDiagPaciAna,
        QStringLiteral("SELECT D.IDORDEM, G.NMDIAGNOST FROM DIAGPACI D "
                       "JOIN DIAGNOSTICO G ON G.CDDIAGNOST = D.CDDIAGNOST "
                       "WHERE D.CDFILIAL = ? AND D.CDPACIENTE = ? AND D.DTCONSPACI = ? "
                       "ORDER BY D.IDORDEM, G.NMDIAGNOST"),
        {a[0].text, a[1].text, dateTimeToDb(a[2].dateTime)});
}

/** Reports, evaluation results, nutritionist, habits and intolerances of the consultation. */
CallResult getDadosRel(WorkerDatabase &db, const QList<Argument> &a)
{
    // Bound to all five statements below, so each of them needs exactly these three placeholders
    // in this order.
    const QVariantList key = {a[0].text, a[1].text, dateTimeToDb(a[2].dateTime)};
    const QString where
        = QStringLiteral(" WHERE CDFILIAL = ? AND CDPACIENTE = ? AND DTCONSPACI = ?");
    const QString date = db.dt(QStringLiteral("DTCONSPACI"));
    // The order here is the order of the packets in the answer. A statement's DadosRel value is
    // also the index of its packet layout in the contract, so the two must agree.
    const std::pair<DadosRel, QString> statements[] = {
        {DadosRel::Laudo,
         QStringLiteral("SELECT CDPACIENTE, %1, DSLAUDPACI, CDTIPOLAUDO FROM LAUDPACI").arg(date)
             + where + QStringLiteral(" ORDER BY CDTIPOLAUDO, NRSEQLAUDO")},
        {DadosRel::ResuAval,
         QStringLiteral("SELECT CDPACIENTE, %1, CDTBMETOAVAL, CDSEQUAVAL, DSRESUAVAL, "
                        "DSCONTRESU FROM RESUAVAL")
                 .arg(date)
             + where + QStringLiteral(" ORDER BY CDTBMETOAVAL, CDSEQUAVAL")},
        {DadosRel::Nutricio,
         QStringLiteral("SELECT O.NRCRNNUTRICI, O.NMOPERADOR, %1 FROM CONSPACI C "
                        "JOIN OPERADOR O ON O.CDOPERADOR = C.CDOPERADOR "
                        "WHERE C.CDFILIAL = ? AND C.CDPACIENTE = ? AND C.DTCONSPACI = ?")
             .arg(db.dt(QStringLiteral("C.DTCONSPACI")))},
        {DadosRel::Habito, QStringLiteral("SELECT TXHABIALIM FROM HABIALIM") + where},
        {DadosRel::Into, QStringLiteral("SELECT TXINTOALIM FROM INTOALIM") + where},
    };
    QByteArray packets = "[";
    db.readTogether([&] {
        for (const auto &[which, sql] : statements) {
            // More than the opening bracket means that a packet has already been written and a
            // comma is due.
            if (packets.size() > 1)
                packets += ',';
            packets += db.select(answerPacket(method::GetDadosRel, qsizetype(which)), sql, key);
        }
    });
    packets += ']';
    // This method's data is an array of five packets, where the others return a single one.
    return {packets, {}};
}

QList<MethodSpec> makeMethods()
{
    using Run = CallResult (*)(WorkerDatabase &, const QList<Argument> &);
    // A method of the contract that is not listed here cannot be found by name, and handle()
    // answers that the method is unknown.
    const std::pair<QLatin1StringView, Run> handlers[] = {
        {method::GetTipoLaudo, getTipoLaudo},
        {method::GetPaciente, getPaciente},
        {method::GetVDPaciente, getVDPaciente},
        {method::GetPesqExame, getPesqExame},
        {method::GetDados, getDados},
        {method::GetPeriodo, getPeriodo},
        {method::GetInquerito, getInquerito},
        {method::GetFrequencia, getFrequencia},
        {method::GetDescFreq, getDescFreq},
        {method::GetExamReal, getExamReal},
        {method::GetDiagPaciAna, getDiagPaciAna},
        {method::GetDadosRel, getDadosRel},
    };
    // Branch and patient codes longer than their columns cannot name anything: refused.
    const QList<int> codeLimits = {4, 12};
    QList<MethodSpec> methods;
    for (const auto &[name, run] : handlers) {
        const Method &contract = fichEtiqMethod(name);
        // Every method with arguments takes the branch and the patient first.
        const bool readsPatient = !contract.arguments.isEmpty();
        // readsPatient has effects beyond this module: it makes handle() check the branch in the
        // first argument and audit the first two. A new method with arguments must therefore begin
        // with branch and patient. The length limits cover just those two.
        methods.append({QString(name), contract.arguments, readsPatient, run,
                        readsPatient ? codeLimits : QList<int>{}});
    }
    return methods;
}

} // namespace

// Keeps the first occurrence of each code in the order given and skips empty parts: " 7, 3,,7"
// becomes "7,3". A list of nothing but commas and blanks becomes empty, which getExamReal() treats
// as no exam chosen.
QString normalisedExamList(const QString &list)
{
    // Has its meaning only as the whole text; as one item among others it is handled like any
    // code.
    if (list.trimmed() == allCodes)
        return QString(allCodes);
    QStringList codes;
    for (const QString &part : list.split(QLatin1Char(','))) {
        const QString code = part.trimmed();
        if (!code.isEmpty() && !codes.contains(code))
            codes.append(code);
    }
    return codes.join(QLatin1Char(','));
}

const PacketJson &answerPacket(QLatin1StringView methodName, qsizetype which)
{
    // Built once, at the first call; C++ makes other threads wait until it is ready. After that
    // the map is only read, so the references handed out stay valid and need no lock.
    static const std::map<QString, std::vector<PacketJson>> writers = [] {
        std::map<QString, std::vector<PacketJson>> all;
        for (const Method &method : protocol::fichEtiqMethods())
            for (const FieldDefs &fields : method.packets)
                all[QString(method.name)].emplace_back(fields);
        return all;
    }();
    // The name must be one from the contract, since the result of find() is used without a test.
    // An index beyond the method's packets makes at() throw.
    return writers.find(QString(methodName))->second.at(size_t(which));
}

const QList<MethodSpec> &fichEtiqMethods()
{
    // Built once and never changed, which is why findFichEtiqMethod() can return pointers into it
    // that outlive the call.
    static const QList<MethodSpec> methods = makeMethods();
    return methods;
}

const MethodSpec *findFichEtiqMethod(const QString &name)
{
    // The name must match exactly, including case. A null result is an ordinary outcome that the
    // caller has to test before running anything.
    for (const MethodSpec &method : fichEtiqMethods())
        if (method.name == name)
            return &method;
    return nullptr;
}

} // namespace ntr::appserver
