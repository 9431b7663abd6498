// Filter expressions, over a data set with a field of every kind and a few rows.
#include "fuzz/fuzzinput.h"
#include "fuzz/readback.h"

#include "platform/data/clientdataset.h"
#include "platform/host/errors.h"

namespace {

// Adds four rows with NRSEQ 0 to 3 and IMC 24.5 to 27.5. The last row's empty code is never
// assigned, so filters also meet a row whose CDPACIENTE was left unset.
void fill(ntr::ClientDataSet &dataSet)
{
    dataSet.setFieldDefs(ntr::fuzz::fieldsOfEveryKind());
    dataSet.createDataSet();
    const QStringList codes{QStringLiteral("000000000001"), QStringLiteral("0001"),
                            QStringLiteral("Conceição"), QString()};
    for (int row = 0; row < codes.size(); ++row) {
        dataSet.append();
        if (!codes.at(row).isEmpty())
            dataSet.fieldByName(u"CDPACIENTE").setAsString(codes.at(row));
        dataSet.fieldByName(u"NRSEQ").setAsInteger(row);
        dataSet.fieldByName(u"IMC").setAsFloat(24.5 + row);
        dataSet.post();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ntr::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Built on the first input and kept for later ones; only the filter changes between inputs.
    static ntr::ClientDataSet dataSet;
    if (!dataSet.active())
        fill(dataSet);
    // The previous input's filter is switched off before its text is replaced, so the new
    // expression is applied inside the try, where a refusal is expected.
    dataSet.setFiltered(false);
    dataSet.setFilter(QString::fromUtf8(ntr::fuzz::bytesOf(data, size)));
    try {
        dataSet.setFiltered(true);
        ntr::fuzz::readBack(dataSet);
    } catch (const ntr::Error &) {
    }
    return 0;
}
