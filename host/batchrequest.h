#pragma once

#include "platform/hostapi/signingcertificate.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ntrhost {

/** What ntr-host --batch is asked to do: the criteria to type and the one command to run. */
struct BatchRequest
{
    enum class Command { SaveAs, Print, Preview, Verify };

    bool requested = false; ///< --batch given
    QString filial;
    QString paciente;
    QString de;  ///< dd/mm/aaaa, or empty: the patient's consultation date stays
    QString ate; ///< dd/mm/aaaa, or empty
    /** Comma-separated codes; non-empty sets the group to "Lista" with exactly these codes. */
    QString tipoLaudo;
    QString metodo;
    QString exame;
    QString layout; ///< layout code; empty: the first layout of the list
    Command command = Command::SaveAs;
    /** --salvar-como or --visualizar: absolute path of the file to write. */
    QString outputFile;
    /** --imprimir: the printer; empty: the system's default printer. */
    QString printer;
    /** --assinar or --assinar-nss: the certificate that signs the PDF of --salvar-como. */
    std::optional<ntr::SigningCertificate> signing;
    /** --verificar: the PDF whose signatures are checked; --nss: the trusted roots. */
    QString verifyFile;
    QString trustDatabase;
    /** --progresso: each "Consulta N de M" of the assembly on its own line of standard output. */
    bool progress = false;
    /**
     * --trabalhador: a warm worker for ntr-web; one report per line of standard input, each
     * answered on standard output (see runWorker).
     */
    bool worker = false;
};

} // namespace ntrhost
