#pragma once

#include "host/batchrequest.h"
#include "host/batchsigning.h"

#include <QCommandLineOption>
#include <QString>

QT_BEGIN_NAMESPACE
class QCommandLineParser;
QT_END_NAMESPACE

namespace ntrhost {

/** The options of --batch, declared on the host's parser so that --help lists them too. */
class BatchCommandLine
{
public:
    explicit BatchCommandLine(QCommandLineParser &parser);

    /** True when the line runs --imprimir with a printer name after it. */
    bool takesPrinterArgument(const QCommandLineParser &parser) const;

    /**
     * Fills request from a parsed line; returns the first fault in Portuguese (a batch option
     * without --batch, a missing criterion or command, two commands, a date not in dd/mm/aaaa,
     * a code list with blanks), or an empty text.
     */
    QString read(const QCommandLineParser &parser, BatchRequest &request) const;

private:
    QCommandLineOption m_batch;
    QCommandLineOption m_filial;
    QCommandLineOption m_paciente;
    QCommandLineOption m_de;
    QCommandLineOption m_ate;
    QCommandLineOption m_tipoLaudo;
    QCommandLineOption m_metodo;
    QCommandLineOption m_exame;
    QCommandLineOption m_layout;
    QCommandLineOption m_salvarComo;
    QCommandLineOption m_imprimir;
    QCommandLineOption m_visualizar;
    QCommandLineOption m_progresso;
    QCommandLineOption m_criterios;
    QCommandLineOption m_trabalhador;
    BatchSigningOptions m_signing;
};

} // namespace ntrhost
