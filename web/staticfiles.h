#pragma once

#include "web/webmessage.h"

#include <QString>

namespace ntr::web {

/**
 * The page's files from one folder: "/" is index.html; a path that leaves the folder (through
 * "..", a link or an encoded separator) or names no file there gets 404.
 */
class StaticFiles
{
public:
    explicit StaticFiles(const QString &folder);

    WebResponse serve(const WebRequest &request) const;

private:
    QString m_root; ///< canonical, without a trailing separator
};

/**
 * The page's web manifest, named for the clinic (contexto/nomeFilial) when it has a name, so
 * that the page put on a tablet's home screen says whose it is.
 */
WebResponse webManifest(const QString &clinic);

} // namespace ntr::web
