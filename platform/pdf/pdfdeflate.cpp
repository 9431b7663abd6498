#include "platform/pdf/pdfdeflate.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace ntr {

namespace {

/**
 * Chosen on the sheet (bench/README.md): files 3 % to 5 % smaller than levels 1 to 4 make, for
 * some 15 % more writing time; higher levels cost far more time for little.
 */
constexpr int kLevel = 6;

struct CompressorDeleter
{
    void operator()(libdeflate_compressor *compressor) const
    {
        libdeflate_free_compressor(compressor);
    }
};

/** One compressor a thread: allocating one costs more than compressing a page. */
libdeflate_compressor &threadCompressor()
{
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kLevel));
    if (!compressor)
        throw std::bad_alloc();
    return *compressor;
}

} // namespace

QByteArray pdfDeflate(const QByteArray &data)
{
    libdeflate_compressor &compressor = threadCompressor();
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(&compressor, size_t(data.size()))),
                   Qt::Uninitialized);
    const size_t written = libdeflate_zlib_compress(
        &compressor, data.constData(), size_t(data.size()), out.data(), size_t(out.size()));
    out.truncate(qsizetype(written));
    return out;
}

} // namespace ntr
