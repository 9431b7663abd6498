// The report layout file, read as the preview, the outputs and the designer read it, and
// written back.
#include "fuzz/fuzzinput.h"

#include "platform/host/errors.h"
#include "platform/report/layoutfile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ntr::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = ntr::fuzz::writeInputFile(data, size, "NTR600.json");
    try {
        const ntr::ReportLayout layout = ntr::loadLayout(path);
        (void)ntr::layoutFromJson(ntr::layoutToJson(layout), path);
    } catch (const ntr::Error &) {
    }
    return 0;
}
