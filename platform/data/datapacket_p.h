#pragma once

#include "platform/data/datapacket.h"

namespace ntr::internal {

/** Decodes a packet; a fault throws DataError whose message says only what is wrong. */
DataPacket decodePacket(const QJsonValue &json);

} // namespace ntr::internal
