#pragma once

namespace ntr {
class ClientDataSet;
}

namespace ntr::bench {

/**
 * Gives records the 189 fields of the NTR600 report record and count synthetic consultations
 * of one patient, every group of the sheet filled (the same texts on every run).
 */
void fillNtr600Records(ClientDataSet &records, int count);

} // namespace ntr::bench
