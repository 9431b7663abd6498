#pragma once

#include "platform/data/fielddef.h"

namespace ntr::appserver::layouts {

// The columns of every packet the remote data module "Ntr60000.rdmFichEtiq" returns, in
// order, with the types and sizes the screen declares. Declared here, never taken from the
// database, so that SQLite's loose typing cannot change a packet.

const FieldDefs &tipoLaudo();
const FieldDefs &paciente();
const FieldDefs &vdPaciente(); ///< also the layout of the patient search
const FieldDefs &pesqExame();
const FieldDefs &dados(); ///< 80 columns
const FieldDefs &periodo();
const FieldDefs &inquerito();
const FieldDefs &frequencia();
const FieldDefs &descFreq();
const FieldDefs &examReal();
const FieldDefs &diagPaciAna();
const FieldDefs &laudo();
const FieldDefs &resuAval();
const FieldDefs &nutricio();
const FieldDefs &habito();
const FieldDefs &into();

} // namespace ntr::appserver::layouts
