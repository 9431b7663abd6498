/*
 * Answers requests for the page's files and builds its web manifest. serve() checks the path first
 * as text, then again once the file system has resolved its links, and a path failing either check
 * gets the same 404. It reads no file content: the response carries the canonical path for whoever
 * sends it. Both kinds of response make the browser revalidate a cached copy before using it.
 */
#include "web/staticfiles.h"

#include "web/webapi.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ntr::web {

namespace {

QByteArray contentTypeOf(const QString &path)
{
    static const QList<std::pair<QString, QByteArray>> types = {
        {QStringLiteral("html"), "text/html; charset=utf-8"},
        {QStringLiteral("css"), "text/css; charset=utf-8"},
        {QStringLiteral("js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("mjs"), "text/javascript; charset=utf-8"},
        {QStringLiteral("json"), "application/json; charset=utf-8"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("txt"), "text/plain; charset=utf-8"},
    };
    // Only the part after the last dot counts: "app.min.JS" gives "js".
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const auto &[known, type] : types)
        if (suffix == known)
            return type;
    return "application/octet-stream";
}

} // namespace

// A folder that does not exist gives an empty root, and serve() then answers 404. The path is
// resolved once, so a folder created later is not noticed.
StaticFiles::StaticFiles(const QString &folder)
    : m_root(QFileInfo(folder).canonicalFilePath())
{}

WebResponse StaticFiles::serve(const WebRequest &request) const
{
    const WebResponse notFound = errorResponse(404, QStringLiteral("Página não encontrada."));
    if (request.method != "GET" && request.method != "HEAD")
        return errorResponse(405, QStringLiteral("Método não permitido."));
    QString path = QString::fromUtf8(request.path);
    // "/ajuda/" becomes "/ajuda/index.html"; "/ajuda" without the slash names a folder and fails
    // isFile() below.
    if (path.endsWith(u'/'))
        path += QStringLiteral("index.html");
    // With an empty root the request would be read as a path from the file system's own root. Only
    // a whole ".." segment is refused, so "/a..b.css" passes.
    if (m_root.isEmpty() || !path.startsWith(u'/') || path.contains(u'\\') || path.contains(u'%')
        || path.split(u'/').contains(QStringLiteral("..")))
        return notFound;
    const QFileInfo file(m_root + path);
    const QString canonical = file.canonicalFilePath();
    // The slash after the root matters: without it "/srv/web-old/x" would pass as lying inside
    // "/srv/web".
    if (!file.isFile() || !canonical.startsWith(m_root + u'/'))
        return notFound;
    WebResponse response;
    response.file = canonical;
    response.contentType = contentTypeOf(canonical);
    response.addHeader("Cache-Control", "no-cache");
    return response;
}

WebResponse webManifest(const QString &clinic)
{
    const QString name = clinic.isEmpty() ? QStringLiteral("Ficha de Paciente")
                                          : QStringLiteral("Ficha de Paciente – %1").arg(clinic);
    // Relative start_url and scope resolve against the manifest's own address, so the page may be
    // served under any path prefix.
    const QJsonObject manifest{
        {QStringLiteral("name"), name},
        {QStringLiteral("short_name"), QStringLiteral("Ficha")},
        {QStringLiteral("lang"), QStringLiteral("pt-BR")},
        {QStringLiteral("start_url"), QStringLiteral("./")},
        {QStringLiteral("scope"), QStringLiteral("./")},
        {QStringLiteral("display"), QStringLiteral("standalone")},
        {QStringLiteral("background_color"), QStringLiteral("#ffffff")},
        {QStringLiteral("theme_color"), QStringLiteral("#0b4f8a")},
        {QStringLiteral("icons"),
         QJsonArray{QJsonObject{{QStringLiteral("src"), QStringLiteral("icone.svg")},
                                {QStringLiteral("sizes"), QStringLiteral("any")},
                                {QStringLiteral("type"), QStringLiteral("image/svg+xml")}}}},
    };
    WebResponse response;
    response.contentType = "application/manifest+json; charset=utf-8";
    response.body = QJsonDocument(manifest).toJson(QJsonDocument::Compact);
    response.addHeader("Cache-Control", "no-cache");
    return response;
}

} // namespace ntr::web
