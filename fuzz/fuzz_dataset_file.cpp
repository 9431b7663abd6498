// The saved data set file (the patient filter file), read as the host and the screen read it.
#include "fuzz/fuzzinput.h"
#include "fuzz/readback.h"

#include "platform/data/clientdataset.h"
#include "platform/host/errors.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ntr::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = ntr::fuzz::writeInputFile(data, size, "FILPACI.cds");
    try {
        ntr::ClientDataSet dataSet;
        dataSet.loadFromFile(path);
        ntr::fuzz::readBack(dataSet);
    } catch (const ntr::Error &) {
    }
    return 0;
}
