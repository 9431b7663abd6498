#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ntr::web {

/**
 * A finished sheet's pages as pictures, so that the page can show the sheet in place on any
 * device (a phone's browser handles a PDF tab badly) and print it from there.
 */
class PageImages
{
public:
    static constexpr int narrowest = 200;
    static constexpr int widest = 2400;

    /** The PDF's page count; nothing when the file is no PDF that can be read. */
    static std::optional<int> pageCount(const QString &pdf);
    /**
     * Page number (from 1) as a PNG widthPixels wide (kept within narrowest..widest); nothing
     * for a page the file does not have.
     */
    static std::optional<QByteArray> png(const QString &pdf, int number, int widthPixels);
};

} // namespace ntr::web
