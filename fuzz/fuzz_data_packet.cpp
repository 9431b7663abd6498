// The data packet decoder, as a server's answer reaches a data set: with the packet's own
// fields, and bound to declared fields of every kind.
#include "fuzz/fuzzinput.h"
#include "fuzz/readback.h"

#include "platform/data/clientdataset.h"
#include "platform/host/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ntr::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(ntr::fuzz::bytesOf(data, size));
    const QJsonValue packet
        = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    try {
        ntr::ClientDataSet undeclared;
        undeclared.setData(packet);
        ntr::fuzz::readBack(undeclared);
    } catch (const ntr::Error &) {
    }
    try {
        ntr::ClientDataSet declared;
        declared.setFieldDefs(ntr::fuzz::fieldsOfEveryKind());
        declared.setData(packet);
        ntr::fuzz::readBack(declared);
    } catch (const ntr::Error &) {
    }
    return 0;
}
