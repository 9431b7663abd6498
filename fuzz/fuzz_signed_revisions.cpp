// What follows a signature in a PDF: the reader of the later revisions, of the document
// security store and of the document timestamps' fields. The signed part is taken to end at the
// input's first %%EOF line.
#include "fuzz/fuzzinput.h"

#include "platform/signature/validationrevision.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray pdf = ntr::fuzz::bytesOf(data, size);
    const qsizetype eof = pdf.indexOf("%%EOF\n");
    const qint64 signedEnd = eof < 0 ? pdf.size() / 2 : eof + 6;
    (void)ntr::revisionsAfterSignature(pdf, signedEnd);
    (void)ntr::documentSecurityStore(pdf);
    (void)ntr::documentTimestampFields(pdf);
    return 0;
}
