#pragma once

#include "platform/data/clientdataset.h"

#include <QString>

namespace ntr60000 {

// The sections that open every report record: diet plan, food frequency and frequency
// descriptions. Each reads the rows of its packet from the first and writes the open record of
// cdsRelat; fields it does not write stay null.

/** Diet-plan items written per record; the layout's items 21 to 26 are never filled. */
inline constexpr int dietPlanItemCount = 20;
/** Frequency-description rows written per record. */
inline constexpr int frequencyDescriptionCount = 4;

/**
 * Items 1 to 20 of SERVICO, PRODUTO, MEDIDA and QUANTIDADE from the rows of cdsInquerito.
 * A service name stands only at the first item of a run of equal names (compared as exact
 * text) and always at item 14. stUltServico, the service of the item written last, is cleared
 * first, so every record's plan starts with its service name; it keeps the last item's service.
 */
void writeDietPlan(ntr::ClientDataSet &cdsInquerito,
                   ntr::ClientDataSet &cdsRelat,
                   QString &stUltServico);

/**
 * The food sub-group fields LEIT ... ANIM from the rows of cdsFrequencia, by the exact code
 * "0000000001" ... "0000000022"; with repeated codes the last row wins, other codes write
 * nothing.
 */
void writeFoodFrequency(ntr::ClientDataSet &cdsFrequencia, ntr::ClientDataSet &cdsRelat);

/** The record field of a food sub-group code; empty for a code outside the table. */
QString foodSubGroupField(const QString &code);

/** DESCRICAO1..4 and DSQUANT1..4 from the first four rows of cdsDescFreq. */
void writeFrequencyDescriptions(ntr::ClientDataSet &cdsDescFreq, ntr::ClientDataSet &cdsRelat);

} // namespace ntr60000
