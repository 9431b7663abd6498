#pragma once

#include "web/consultationdays.h"
#include "web/sheetcriteria.h"
#include "web/webmessage.h"

#include <QJsonObject>

#include <exception>
#include <functional>
#include <optional>

namespace ntr::web {

class PasswordFile;
class ReportQueue;
class SessionStore;
class SignInThrottle;
struct ReportRequest;
struct Session;

/** Runs a piece of work on the thread that owns the database connection and waits for it. */
using LookupRunner = std::function<void(const std::function<void()> &)>;

/** What the API works with; none of it owned. */
struct WebApiParts
{
    PasswordFile &passwords;
    SessionStore &sessions;
    SignInThrottle &throttle;
    ReportQueue &reports;
    SheetCriteria &criteria;
    LookupRunner onLookupThread;
    /** The branch a session starts on when the operator may use it (contexto/filial). */
    QString defaultBranch;
    /** A patient's first and last consultation day; called on the lookup thread. */
    std::function<std::optional<ConsultationDays>(const QString &filial, const QString &paciente)>
        consultationDays;
};

/**
 * The JSON API under /api/: sign-in and sign-out, the session, the lists the page chooses
 * from, and the reports. Every answer is JSON in UTF-8 (a report's file aside). A request
 * without a live session gets 401; a POST without the session's CSRF token, or a sign-in from
 * another origin, gets 403. Callable from any thread; lookups go to the lookup thread.
 */
class WebApi
{
public:
    explicit WebApi(WebApiParts parts);

    WebResponse handle(const WebRequest &request);

private:
    /** remainingMs receives what the request's live session has left, once it is known. */
    WebResponse route(const WebRequest &request, std::optional<qint64> &remainingMs);
    WebResponse signIn(const WebRequest &request);
    WebResponse signOut(const WebRequest &request);
    WebResponse session(const Session &session);
    WebResponse keepCriteria(const Session &session, const QJsonObject &body);
    WebResponse branches(const Session &session);
    WebResponse layouts();
    WebResponse patients(const Session &session, const QJsonObject &body);
    WebResponse patient(const Session &session, const QJsonObject &body);
    WebResponse consultations(const Session &session, const QJsonObject &body);
    WebResponse codeList(const Session &session, const QJsonObject &body);
    WebResponse submitReport(const Session &session, const QJsonObject &body);
    WebResponse
    reportStatus(const Session &session, const WebRequest &request, const QByteArray &id);
    WebResponse reportFile(const Session &session, const QByteArray &id, bool download);
    WebResponse reportPages(const Session &session, const QByteArray &id);
    WebResponse
    reportPage(const Session &session, const QByteArray &id, int number, const QByteArray &width);
    /** The finished PDF of the session's report id, or a 404 refusal. */
    QString finishedPdf(const Session &session, const QByteArray &id);

    ReportRequest checkedReport(const Session &session, const QJsonObject &body);

    template<class F>
    auto lookup(F &&work)
    {
        std::exception_ptr failure;
        std::optional<decltype(work(m_parts.criteria))> result;
        m_parts.onLookupThread([&] {
            try {
                result.emplace(work(m_parts.criteria));
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }

    WebApiParts m_parts;
};

/** The JSON answer with status. */
WebResponse jsonResponse(int status, const QJsonObject &body);
/** {"erro": text} with status. */
WebResponse errorResponse(int status, const QString &text);

} // namespace ntr::web
