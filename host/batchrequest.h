#pragma once

#include <QString>
#include <QStringList>

namespace ntrhost {

/** What ntr-host --batch is asked to do: the criteria to type and the one command to run. */
struct BatchRequest
{
    enum class Command { SaveAs, Print, Preview };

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
};

} // namespace ntrhost
