#pragma once

#include <QByteArray>

namespace ntr {

/**
 * data as a zlib stream (what /FlateDecode reads), at one fixed level so that a file's bytes
 * never depend on the thread that compressed them. Safe to call from any thread.
 */
QByteArray pdfDeflate(const QByteArray &data);

} // namespace ntr
