/*
 * Answers the page's JSON requests: handle() calls route(), which picks one method by path, and
 * turns what that method throws into an error answer. Sign-in aside, a request must first name a
 * live session, and a POST must also carry that session's CSRF token. Methods that need the
 * database go through lookup(), which waits for the work on the lookup thread and rethrows its
 * exceptions here, so they reach handle() too. A report takes several requests: one submits it and
 * gets an id, later ones ask its status by that id, then its pages or its file.
 */
#include "web/webapi.h"

#include "ntr60000/sheet/refusal.h"
#include "platform/core/errors.h"
#include "platform/hostapi/hostservices.h"
#include "web/fielderror.h"
#include "web/pageimages.h"
#include "web/passwordfile.h"
#include "web/reportqueue.h"
#include "web/sessionstore.h"
#include "web/signinthrottle.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace ntr::web {

namespace {

// Read from requests and written by cookieFor() under this one name, so a change signs out whoever
// holds a cookie with the old one.
const QByteArray sessionCookie = "ntr_sessao";
// Used both to read the page's dates and to write the ones sent back, so the page can return a
// date as it got it.
const QString dateFormat = QStringLiteral("dd/MM/yyyy");
/** Rows of a patient search a page asks for at once, when it does not say. */
constexpr int patientPage = 50;
// Upper limit for "limite": a page asking for 1000 rows gets at most 200.
constexpr int largestPatientPage = 200;

// Where the server sits is the administrator's to know; the page says what she can do.
const QString serverUnreachable = QStringLiteral(
    "O servidor não respondeu. Tente de novo em instantes; se continuar, avise o administrador.");

/** A refusal that the page shows as it stands. */
struct Refusal
{
    int status;
    QString text;
};

// An empty field name becomes null, so "campo" is present either way and the page can test it
// without looking for a missing key.
QJsonValue fieldValue(const QString &field)
{
    return field.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(field);
}

// Each row becomes an object with "codigo" and its name under nameKey, as the lists call that
// differently ("nome", "titulo", "descricao"). No rows give an empty array, not null.
QJsonArray codeNames(const QList<CodeName> &rows, const char *nameKey)
{
    QJsonArray array;
    for (const CodeName &row : rows)
        array.append(
            QJsonObject{{QStringLiteral("codigo"), row.code}, {QLatin1String(nameKey), row.name}});
    return array;
}

// A missing key and a value that is not a string both give an empty text: {"filial": 1} reads as
// "". The checks further on therefore see one kind of absence.
QString text(const QJsonObject &body, const char *key)
{
    return body.value(QLatin1String(key)).toString().trimmed();
}

// An empty body is refused like broken JSON, and so is a valid document that is an array, so
// callers can rely on having an object.
QJsonObject bodyOf(const WebRequest &request)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Refusal{400, QStringLiteral("O pedido não é um objeto JSON válido.")};
    return document.object();
}

// Without Max-Age the cookie lasts as long as the browser's session; with ending set, Max-Age=0
// makes the browser drop it. Name and Path must be the same in both cases, or the browser would
// keep the old cookie beside the new one. HttpOnly keeps the token from the page's scripts.
QByteArray cookieFor(const QByteArray &token, bool ending)
{
    QByteArray cookie = sessionCookie + '=' + token + "; Secure; HttpOnly; SameSite=Strict; Path=/";
    if (ending)
        cookie += "; Max-Age=0";
    return cookie;
}

bool sameOrigin(const WebRequest &request)
{
    const QByteArray origin = request.header("origin");
    const QByteArray host = request.header("host");
    return !host.isEmpty() && origin == "https://" + host;
}

/** "T" for all codes, or a list of codes: "" (none chosen) or "001,003". */
QString codeListOf(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    // A key left out means all codes, the same as "T". An array's toString() is empty, so a list
    // passes on to the checks below.
    if (value.isUndefined() || value.toString() == u"T")
        return QStringLiteral("T");
    // The pattern lets no comma into a code, which the joined text relies on: "001,003" can only
    // mean two codes.
    static const QRegularExpression code(QStringLiteral("^[0-9A-Za-z]{1,20}$"));
    QStringList codes;
    // toArray() of anything but an array is empty, so for a wrong type the loop does nothing and
    // the check after it refuses the value.
    for (const QJsonValue item : value.toArray()) {
        if (!code.match(item.toString()).hasMatch())
            throw FieldError(
                QStringLiteral("Código inválido na lista: \"%1\".").arg(item.toString()),
                QLatin1String(key));
        codes << item.toString();
    }
    if (!value.isArray())
        throw FieldError(QStringLiteral("A lista deve ser \"T\" ou uma lista de códigos."),
                         QLatin1String(key));
    return codes.join(u',');
}

/**
 * The criteria a page keeps on the server: a flat object of short texts and lists of short
 * texts, small enough that no page can fill the server's memory with them.
 */
QByteArray checkedCriteria(const QJsonObject &body)
{
    // The single limits alone would still allow one list of 500 texts of 200 characters, 100,000
    // in all, and do not bound the number of members; the limit on the whole does both. The first
    // two count characters or items, the last one bytes of JSON.
    constexpr qsizetype longestText = 200;
    constexpr qsizetype longestList = 500;
    constexpr qsizetype largest = 32 * 1024;
    const auto shortText = [&](const QJsonValue &value) {
        return value.isString() && value.toString().size() <= longestText;
    };
    for (auto member = body.begin(); member != body.end(); ++member) {
        const QJsonValue value = member.value();
        const QJsonArray list = value.toArray();
        // The value must be a short text or an array of them; numbers, booleans, null and nested
        // objects are refused. isArray() has to be asked, because list is also empty for a value
        // of another type and all_of is true for an empty list.
        const bool fits = member.key().size() <= 40
                          && (shortText(value)
                              || (value.isArray() && list.size() <= longestList
                                  && std::all_of(list.begin(), list.end(), shortText)));
        if (!fits)
            throw Refusal{400, QStringLiteral("Critério \"%1\" inválido.").arg(member.key())};
    }
    QByteArray kept = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Measured on the compact form that is kept, so spacing in the request does not count but a
    // letter outside ASCII counts as its several bytes.
    if (kept.size() > largest)
        throw Refusal{400, QStringLiteral("Critérios grandes demais para guardar.")};
    return kept;
}

// The fallback is for a missing value or one that is not a number; a number is brought into
// 0..largest instead. With largest 200, 1000 gives 200 and -5 gives 0, while the text "50" gives
// the fallback. largest must not be negative, as std::clamp needs ordered bounds.
int numberOr(const QJsonObject &body, const char *key, int fallback, int largest)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isDouble() ? std::clamp(value.toInt(), 0, largest) : fallback;
}

// These words are part of what the page reads, and of the text markOf() hashes. The switch has no
// default, so a compiler can warn when a new state is not handled; Failed leaves the switch for
// the return at the end.
const char *stateName(ReportStatus::State state)
{
    switch (state) {
    case ReportStatus::State::Queued:
        return "fila";
    case ReportStatus::State::Running:
        return "andamento";
    case ReportStatus::State::Done:
        return "pronto";
    case ReportStatus::State::Empty:
        return "vazio";
    case ReportStatus::State::Failed:
        break;
    }
    return "erro";
}

/** What the page is told of a report's status. */
QJsonObject statusBody(const ReportStatus &status)
{
    // "estado" and "campo" are sent each time, the rest only when there is something to tell.
    // reportStatus() compares marks of this object, so whatever is added here also ends the wait
    // of a held answer when it changes.
    QJsonObject body{{QStringLiteral("estado"), QLatin1String(stateName(status.state))},
                     {QStringLiteral("campo"), fieldValue(status.field)}};
    if (!status.progress.isEmpty())
        body.insert(QStringLiteral("progresso"), status.progress);
    if (status.position > 0)
        body.insert(QStringLiteral("posicao"), status.position);
    if (!status.error.isEmpty())
        body.insert(QStringLiteral("erro"), status.error);
    return body;
}

/** A short name for what a status says, for the page to say which one it has seen. */
QByteArray markOf(const QJsonObject &body)
{
    // QJsonObject keeps its keys sorted, so equal contents give equal text and the same mark
    // whatever the order of insertion. The hash serves only to tell statuses apart: 16 of its 40
    // hex digits are kept.
    return QCryptographicHash::hash(QJsonDocument(body).toJson(QJsonDocument::Compact),
                                    QCryptographicHash::Sha1)
        .toHex()
        .left(16);
}

} // namespace

WebResponse jsonResponse(int status, const QJsonObject &body)
{
    WebResponse response;
    response.status = status;
    response.contentType = "application/json; charset=utf-8";
    response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return response;
}

WebResponse errorResponse(int status, const QString &text)
{
    return jsonResponse(status, {{QStringLiteral("erro"), text}});
}

// WebApiParts holds references, so moving it copies none of the stores: they must outlive this
// object.
WebApi::WebApi(WebApiParts parts)
    : m_parts(std::move(parts))
{}

WebResponse WebApi::handle(const WebRequest &request)
{
    WebResponse response;
    // Declared outside the try so that it survives a throw: a request refused after its session
    // was found, say with 403 or 422, still reports the time left, while a 401 has none to report.
    std::optional<qint64> remainingMs;
    try {
        // Handlers are tried from top to bottom, so a type must stand above any base class it has,
        // or the base's handler would take it and its field or status would be lost.
        response = route(request, remainingMs);
    } catch (const Refusal &refusal) {
        response = errorResponse(refusal.status, refusal.text);
    } catch (const ntr60000::sheet::Refusal &refusal) {
        response = jsonResponse(
            422, {{QStringLiteral("erro"), refusal.message()},
                  {QStringLiteral("campo"), ntr60000::sheet::fieldId(refusal.field())}});
    } catch (const FieldError &error) {
        response = jsonResponse(422, {{QStringLiteral("erro"), error.message()},
                                      {QStringLiteral("campo"), fieldValue(error.field())}});
    } catch (const UserError &error) {
        response = jsonResponse(422, {{QStringLiteral("erro"), error.message()},
                                      {QStringLiteral("campo"), fieldValue(QString())}});
    } catch (const ServerError &error) {
        // The details go to the server's log with the path, while the page gets only the general
        // text.
        std::fprintf(stderr, "ntr-web: %s: %s\n", request.path.constData(),
                     qPrintable(error.message()));
        response = errorResponse(502, serverUnreachable);
    } catch (const Error &error) {
        response = errorResponse(500, error.message());
    }
    // Added after the try, so refusals, page images and report files carry it as well as the JSON;
    // browsers then store no patient data from these answers.
    response.addHeader("Cache-Control", "no-store");
    // The page warns a minute before the end and clears itself at the end, by this count.
    if (remainingMs)
        response.addHeader("X-Sessao-Restante", QByteArray::number(*remainingMs / 1000));
    return response;
}

WebResponse WebApi::route(const WebRequest &request, std::optional<qint64> &remainingMs)
{
    const QByteArray &path = request.path;
    const bool post = request.method == "POST";
    // Sign-in comes before the session check because there is no session yet; it makes its own
    // check of where the request comes from.
    if (path == "/api/entrar" && post)
        return signIn(request);

    // Runs before any path is looked at, so without a live session even an unknown address gets
    // 401, not 404.
    const std::optional<Session> live = m_parts.sessions.touch(request.cookie(sessionCookie));
    if (!live)
        throw Refusal{401, QStringLiteral("Sessão encerrada. Entre de novo.")};
    remainingMs = m_parts.sessions.remainingMs(*live);
    // The browser sends the cookie by itself, so it does not prove that the page made the request.
    // The token does: the page gets it in the body of signIn() or session() and has to repeat it
    // in this header.
    if (post && !SessionStore::sameSecret(request.header("x-csrf-token"), live->csrf))
        throw Refusal{403, QStringLiteral("Pedido recusado: falta a prova de que veio desta "
                                          "página. Recarregue a página e tente de novo.")};

    if (post) {
        // Stands before bodyOf() so that signing out needs no JSON body. The other POST paths
        // share the parsed body, so a broken one gets 400 even on an unknown path.
        if (path == "/api/sair")
            return signOut(request);
        const QJsonObject body = bodyOf(request);
        if (path == "/api/criterios")
            return keepCriteria(*live, body);
        if (path == "/api/pacientes")
            return patients(*live, body);
        if (path == "/api/paciente")
            return patient(*live, body);
        if (path == "/api/consultas")
            return consultations(*live, body);
        if (path == "/api/listas")
            return codeList(*live, body);
        if (path == "/api/relatorios")
            return submitReport(*live, body);
    } else if (request.method == "GET") {
        if (path == "/api/sessao")
            return session(*live);
        if (path == "/api/filiais")
            return branches(*live);
        if (path == "/api/modelos")
            return layouts();
        // With a number after "paginas" one page's image is asked for, without it the page count.
        // At most five digits are accepted, so the number is 99999 at the largest and toInt()
        // cannot overflow.
        static const QRegularExpression pages(
            QStringLiteral("^/api/relatorios/([0-9a-f]{32})/paginas(?:/([0-9]{1,5}))?$"));
        const QRegularExpressionMatch page = pages.match(QString::fromLatin1(path));
        if (page.hasMatch()) {
            const QByteArray id = page.captured(1).toLatin1();
            return page.hasCaptured(2) ? reportPage(*live, id, page.captured(2).toInt(),
                                                    request.queryValue("largura"))
                                       : reportPages(*live, id);
        }
        // The bare id asks for the status, "/arquivo" after it for the file. The id is 32
        // lower-case hex digits, so turning it to Latin-1 loses nothing.
        static const QRegularExpression report(
            QStringLiteral("^/api/relatorios/([0-9a-f]{32})(/arquivo)?$"));
        const QRegularExpressionMatch match = report.match(QString::fromLatin1(path));
        if (match.hasMatch()) {
            const QByteArray id = match.captured(1).toLatin1();
            return match.hasCaptured(2) ? reportFile(*live, id, request.queryValue("baixar") == "1")
                                        : reportStatus(*live, request, id);
        }
    }
    // Reached by unknown paths, by known ones asked with the wrong method, and by methods other
    // than GET and POST.
    throw Refusal{404, QStringLiteral("Endereço desconhecido: %1.").arg(QString::fromUtf8(path))};
}

WebResponse WebApi::signIn(const WebRequest &request)
{
    if (!sameOrigin(request))
        throw Refusal{403, QStringLiteral("Pedido de entrada vindo de outro site recusado.")};
    const QJsonObject body = bodyOf(request);
    const QString operador = text(body, "operador");
    // Not trimmed, unlike the operator code: spaces at either end may belong to the password.
    const QByteArray password = body.value(QLatin1String("senha")).toString().toUtf8();
    // Codes are short; a long text is counted by its start, so the table stays small.
    const QString counted = operador.left(32);
    // Asked before the password is verified, so an attempt made during the wait is neither
    // verified nor counted as another failure.
    const qint64 waitMs = m_parts.throttle.waitMs(request.clientAddress, counted);
    if (waitMs > 0) {
        // Rounded up, so the page never tries again too early: 1 ms gives 1 s, 1000 ms gives 1 s
        // and 1001 ms gives 2 s.
        const qint64 seconds = (waitMs + 999) / 1000;
        return jsonResponse(
            429, {{QStringLiteral("erro"),
                   QStringLiteral("Muitas tentativas. Tente de novo em %1 s.").arg(seconds)},
                  {QStringLiteral("espera"), seconds}});
    }
    // A text that is no operator code never reaches verify(), but it counts as a failure and gets
    // the same answer as a wrong password, so the reply does not tell which of the two was wrong.
    if (!PasswordFile::isOperatorCode(operador) || !m_parts.passwords.verify(operador, password)) {
        m_parts.throttle.failed(request.clientAddress, counted);
        throw Refusal{401, QStringLiteral("Operador ou senha inválidos.")};
    }
    m_parts.throttle.succeeded(request.clientAddress, counted);
    // Looked up before the session is opened: if the lookup throws, no session is left behind
    // whose token nobody received.
    const QString name = lookup([&](SheetCriteria &c) { return c.operatorName(operador); });
    const Session opened = m_parts.sessions.open(operador, name);
    WebResponse response
        = jsonResponse(200, {{QStringLiteral("operador"), operador},
                             {QStringLiteral("nome"), name},
                             {QStringLiteral("csrf"), QString::fromLatin1(opened.csrf)}});
    // The token travels only in the cookie, the CSRF value only in the body, where the page's
    // script can read it.
    response.addHeader("Set-Cookie", cookieFor(opened.token, false));
    // Added here because route() returns from sign-in before it sets remainingMs, so handle() adds
    // none. Whole seconds, rounded down.
    response.addHeader("X-Sessao-Restante",
                       QByteArray::number(m_parts.sessions.remainingMs(opened) / 1000));
    return response;
}

WebResponse WebApi::signOut(const WebRequest &request)
{
    // The session is closed on the server and the cookie dropped in the browser, so a copy of the
    // old cookie no longer opens anything.
    m_parts.sessions.close(request.cookie(sessionCookie));
    WebResponse response;
    response.status = 204;
    response.addHeader("Set-Cookie", cookieFor(QByteArray(), true));
    return response;
}

WebResponse WebApi::session(const Session &session)
{
    const QList<CodeName> permitted
        = lookup([&](SheetCriteria &c) { return c.branches(session.operador); });
    // The first permitted branch stands unless the default one is among them: with 0001 and 0002
    // permitted and 0002 as default, 0002 is chosen. value(0) gives a default CodeName when the
    // list is empty, where first() would not be allowed.
    CodeName branch = permitted.value(0);
    for (const CodeName &candidate : permitted)
        if (candidate.code == m_parts.defaultBranch)
            branch = candidate;
    QJsonObject body{{QStringLiteral("operador"), session.operador},
                     {QStringLiteral("nome"), session.nome},
                     {QStringLiteral("csrf"), QString::fromLatin1(session.csrf)},
                     {QStringLiteral("filial"), branch.code},
                     {QStringLiteral("nomeFilial"), branch.name}};
    // Kept by operator, not by session token, so the criteria are shared by the sessions of one
    // operator. They are parsed again to go out as an object rather than as a quoted text.
    const QByteArray kept = m_parts.sessions.keptCriteria(session.operador);
    if (!kept.isEmpty())
        body.insert(QStringLiteral("criterios"), QJsonDocument::fromJson(kept).object());
    return jsonResponse(200, body);
}

WebResponse WebApi::keepCriteria(const Session &session, const QJsonObject &body)
{
    // checkedCriteria() throws before keepCriteria() is called, so a refused object leaves the
    // kept one as it was.
    m_parts.sessions.keepCriteria(session.operador, checkedCriteria(body));
    WebResponse response;
    response.status = 204;
    return response;
}

WebResponse WebApi::branches(const Session &session)
{
    const QList<CodeName> permitted
        = lookup([&](SheetCriteria &c) { return c.branches(session.operador); });
    return jsonResponse(200, {{QStringLiteral("filiais"), codeNames(permitted, "nome")}});
}

WebResponse WebApi::layouts()
{
    // Called directly and not through lookup(), so it runs on the thread that handles the request.
    const QList<CodeName> layouts = m_parts.criteria.layouts();
    return jsonResponse(200, {{QStringLiteral("modelos"), codeNames(layouts, "titulo")}});
}

WebResponse WebApi::patients(const Session &session, const QJsonObject &body)
{
    // The search returns the whole list for each request; the page is cut from it afterwards, so
    // "total" counts all that was found and not the rows sent.
    const QList<CodeName> found = lookup([&](SheetCriteria &c) {
        return c.searchPatients(session.operador, text(body, "filial"), text(body, "nome"));
    });
    // A large clinic has thousands: the page gets a page of them and the count.
    const int from = numberOr(body, "inicio", 0, int(found.size()));
    // With 120 found, "inicio" 100 and no "limite" give the last 20 rows; "inicio" 500 is brought
    // down to 120 and gives none, still with the total. A "limite" of 0 asks for the count alone.
    const int count = numberOr(body, "limite", patientPage, largestPatientPage);
    return jsonResponse(200,
                        {{QStringLiteral("pacientes"), codeNames(found.mid(from, count), "nome")},
                         {QStringLiteral("total"), int(found.size())}});
}

WebResponse WebApi::patient(const Session &session, const QJsonObject &body)
{
    const ValidPatient valid = lookup([&](SheetCriteria &c) {
        return c.validatePatient(session.operador, text(body, "filial"), text(body, "codigo"));
    });
    // The same day goes out as both start and end of the period; an invalid date gives an empty
    // text.
    const QString day = valid.consultation.toString(dateFormat);
    return jsonResponse(200, {{QStringLiteral("codigo"), valid.code},
                              {QStringLiteral("nome"), valid.name},
                              {QStringLiteral("de"), day},
                              {QStringLiteral("ate"), day}});
}

WebResponse WebApi::consultations(const Session &session, const QJsonObject &body)
{
    // The patient field's checks first: the days are told only of a patient she may see.
    const QString filial = text(body, "filial");
    // Both steps run in one piece of work on the lookup thread, which consultationDays needs. When
    // validatePatient() throws, the days are never asked for; when it passes, the code it returned
    // is used, not the one typed.
    const std::optional<ConsultationDays> days = lookup([&](SheetCriteria &c) {
        const ValidPatient valid
            = c.validatePatient(session.operador, filial, text(body, "paciente"));
        return m_parts.consultationDays(Ajusta(filial, 4), valid.code);
    });
    // No consultation days is a normal answer with nulls, not an error.
    if (!days)
        return jsonResponse(200, {{QStringLiteral("primeira"), QJsonValue::Null},
                                  {QStringLiteral("ultima"), QJsonValue::Null}});
    return jsonResponse(200, {{QStringLiteral("primeira"), days->first.toString(dateFormat)},
                              {QStringLiteral("ultima"), days->last.toString(dateFormat)}});
}

WebResponse WebApi::codeList(const Session &session, const QJsonObject &body)
{
    const QString list = text(body, "lista");
    // A missing or unreadable date becomes an invalid QDate and is passed on as such; it is not
    // refused here.
    const QDate de = QDate::fromString(text(body, "de"), dateFormat);
    const QDate ate = QDate::fromString(text(body, "ate"), dateFormat);
    const QList<CodeName> items = lookup([&](SheetCriteria &c) {
        return c.codeList(session.operador, list, text(body, "filial"), text(body, "paciente"), de,
                          ate);
    });
    return jsonResponse(200, {{QStringLiteral("itens"), codeNames(items, "descricao")}});
}

ReportRequest WebApi::checkedReport(const Session &session, const QJsonObject &body)
{
    ReportRequest request;
    request.operador = session.operador;
    // The format has to be named: a missing one is an empty text and is refused. "pdf" sets
    // nothing, so it relies on the format a new ReportRequest starts with.
    const QString format = text(body, "formato");
    if (format == u"xlsx")
        request.format = ReportRequest::Format::Xlsx;
    else if (format == u"csv")
        request.format = ReportRequest::Format::Csv;
    else if (format != u"pdf")
        throw Refusal{400, QStringLiteral("Formato desconhecido: \"%1\".").arg(format)};

    // The checks of the screen's Save As, in its order, so the first refusal is the screen's.
    ntr60000::sheet::Criteria criteria;
    criteria.filial = text(body, "filial");
    criteria.paciente = text(body, "paciente");
    criteria.de = text(body, "de");
    criteria.ate = text(body, "ate");
    const std::pair<const char *, ntr60000::sheet::CodeFilter *> lists[] = {
        {"tipoLaudo", &criteria.tipoLaudo},
        {"metodo", &criteria.metodo},
        {"exame", &criteria.exame},
    };
    // The flag tells a chosen list from all codes, since the text alone cannot: "T" gives false
    // and "", ["001","003"] gives true and "001,003", and [] gives true and "", meaning none
    // chosen.
    for (const auto &[key, filter] : lists) {
        const QString list = codeListOf(body, key);
        *filter = {list != u"T", list == u"T" ? QString() : list};
    }
    criteria = lookup([&](SheetCriteria &c) { return c.checkReport(session.operador, criteria); });
    // Copied from what checkReport() returned and not from the body, so whatever it changes in the
    // criteria reaches the report.
    request.filial = criteria.filial;
    request.paciente = criteria.paciente;
    request.de = criteria.de;
    request.ate = criteria.ate;
    request.tipoLaudo = criteria.tipoLaudo.codes;
    request.metodo = criteria.metodo.codes;
    request.exame = criteria.exame.codes;

    // The server's date when the report is asked for, not when it is run.
    request.day = QDate::currentDate();
    request.modelo = text(body, "modelo");
    // Checked after the criteria, so a refusal from those comes first. The layout must be in the
    // list offered now; a code the page took from an older list can be refused.
    const QList<CodeName> offered = m_parts.criteria.layouts();
    if (std::none_of(offered.cbegin(), offered.cend(),
                     [&](const CodeName &layout) { return layout.code == request.modelo; }))
        throw FieldError(QStringLiteral("O relatório \"%1\" não está na lista de relatórios.")
                             .arg(request.modelo),
                         QStringLiteral("modelo"));
    return request;
}

WebResponse WebApi::submitReport(const Session &session, const QJsonObject &body)
{
    // Starts as Full, so a refusal that leaves it untouched gets the general 503. checkedReport()
    // throws before submit() is called, so a request that fails its checks takes no place in the
    // queue.
    ReportQueue::Refusal why = ReportQueue::Refusal::Full;
    const std::optional<QByteArray> id = m_parts.reports.submit(checkedReport(session, body), &why);
    if (!id && why == ReportQueue::Refusal::OwnShare)
        throw Refusal{429, QStringLiteral("Você já tem vários relatórios em andamento; espere "
                                          "que terminem e tente de novo.")};
    if (!id)
        throw Refusal{503, QStringLiteral("Servidor ocupado, tente de novo.")};
    // 202 because the report is only accepted so far; the page follows it by this id.
    return jsonResponse(202, {{QStringLiteral("id"), QString::fromLatin1(*id)}});
}

WebResponse
WebApi::reportStatus(const Session &session, const WebRequest &request, const QByteArray &id)
{
    const std::optional<ReportStatus> status = m_parts.reports.status(id, session.operador);
    if (!status)
        // Behind a balancer, a report belongs to the ntr-web that ran it; when that one has
        // stopped, the session goes on here and the report is what she has to ask again.
        throw Refusal{404, QStringLiteral("O relatório foi interrompido (o servidor que o fazia "
                                          "parou). Peça-o de novo.")};
    QJsonObject body = statusBody(*status);
    // Taken before "marca" is inserted: the check for a held answer hashes statusBody() alone, and
    // a mark that included itself would never match it.
    const QByteArray mark = markOf(body);
    body.insert(QStringLiteral("marca"), QString::fromLatin1(mark));
    WebResponse response = jsonResponse(200, body);
    // The page says which status it has seen: while the report is on its way the answer
    // waits for the next change, so the page hears of it at once without asking again.
    const bool unfinished = status->state == ReportStatus::State::Queued
                            || status->state == ReportStatus::State::Running;
    // Held only if the page has already seen this very status. With an older mark or none the page
    // is behind and gets its answer at once, as it does for a finished report, whose status it
    // would otherwise wait on in vain.
    if (request.mayHold && unfinished && request.queryValue("marca") == mark)
        response.changed = [&reports = m_parts.reports, id, operador = session.operador, mark] {
            // Runs later, when session and request may be gone, so id, operator and mark are
            // copies; only the queue is a reference and must still exist. A report that has
            // disappeared counts as changed, which lets the answer go.
            const std::optional<ReportStatus> now = reports.status(id, operador);
            return !now || markOf(statusBody(*now)) != mark;
        };
    return response;
}

QString WebApi::finishedPdf(const Session &session, const QByteArray &id)
{
    const std::optional<ReportStatus> status = m_parts.reports.status(id, session.operador);
    // A spreadsheet or CSV report is refused here even when finished, because page images are made
    // only from a PDF.
    if (!status || status->file.isEmpty() || status->format != ReportRequest::Format::Pdf)
        throw Refusal{404, QStringLiteral("O arquivo deste relatório não existe (ainda).")};
    return status->file;
}

WebResponse WebApi::reportPages(const Session &session, const QByteArray &id)
{
    const std::optional<int> count = PageImages::pageCount(finishedPdf(session, id));
    if (!count)
        throw Refusal{404, QStringLiteral("O arquivo deste relatório não pôde ser lido.")};
    // Told only after the pages were counted, so a file that could not be read is not reported as
    // fetched. reportPage() does not repeat it for each image.
    m_parts.reports.fetched(id);
    return jsonResponse(200, {{QStringLiteral("paginas"), *count}});
}

WebResponse WebApi::reportPage(const Session &session,
                               const QByteArray &id,
                               int number,
                               const QByteArray &width)
{
    bool given = false;
    // A width that is missing or no number falls back to 1240 pixels: "800" gives 800, while ""
    // and "larga" give 1240.
    const int pixels = width.toInt(&given);
    const std::optional<QByteArray> png
        = PageImages::png(finishedPdf(session, id), number, given ? pixels : 1240);
    if (!png)
        throw Refusal{404, QStringLiteral("O relatório não tem a página %1.").arg(number)};
    WebResponse response;
    response.contentType = "image/png";
    response.body = *png;
    return response;
}

WebResponse WebApi::reportFile(const Session &session, const QByteArray &id, bool download)
{
    const std::optional<ReportStatus> status = m_parts.reports.status(id, session.operador);
    if (!status || status->file.isEmpty())
        throw Refusal{404, QStringLiteral("O arquivo deste relatório não existe (ainda).")};
    m_parts.reports.fetched(id);
    WebResponse response;
    // Only the path is handed on and the body stays empty, so the file is not read into memory
    // here.
    response.file = status->file;
    // Written under the name it is offered as, which holds only characters a header carries.
    const QByteArray name = QFileInfo(status->file).fileName().toLatin1();
    // Only a PDF can open inside the browser, and only when no download was asked for. The other
    // two formats go out as attachments whatever the page asked.
    bool inlinePdf = false;
    switch (status->format) {
    case ReportRequest::Format::Pdf:
        response.contentType = "application/pdf";
        inlinePdf = !download;
        break;
    case ReportRequest::Format::Xlsx:
        response.contentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
        break;
    case ReportRequest::Format::Csv:
        response.contentType = "text/csv; charset=utf-8";
        break;
    }
    response.addHeader("Content-Disposition", (inlinePdf ? "inline" : "attachment")
                                                  + QByteArray("; filename=\"") + name + '"');
    return response;
}

} // namespace ntr::web
