#pragma once

namespace ntr {
class ClientDataSet;
}

namespace ntr::bench {

/**
 * Gives records the 189 fields of the NTR600 report record and count synthetic consultations
 * of one patient, every group of the sheet filled: the same records on every run, their free
 * texts different in each record as in real consultations.
 */
void fillNtr600Records(ClientDataSet &records, int count);

} // namespace ntr::bench
