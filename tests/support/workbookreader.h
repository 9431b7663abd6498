#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

namespace ntr::test {

/**
 * The first sheet of an XLSX workbook as Debian's openpyxl reads it: "rows" (each cell null
 * or {"t": "n"|"d"|"s", "v": value}), "freeze" (the first unfrozen cell), "widths" by column
 * letter, and "bold" and "comments" (text or null) for the header row's cells. Fails the test
 * when the reader fails.
 */
QJsonObject readWorkbook(const QString &path);

/**
 * Whether a cell as read holds the value a saved data set file keeps: the same number (a text
 * read in the pt_BR format), date, or text; an empty cell for a null or an empty text.
 */
::testing::AssertionResult cellHolds(const QJsonValue &cell, const QVariant &kept);

} // namespace ntr::test
