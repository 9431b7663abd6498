#pragma once

#include <QDate>
#include <QString>

namespace ntr::web {

/** What a report is asked for; every text already checked as the batch's options expect. */
struct ReportRequest
{
    enum class Format { Pdf, Xlsx, Csv };

    QString operador;
    QString filial;
    QString paciente;
    QString de;  ///< dd/mm/aaaa
    QString ate; ///< dd/mm/aaaa
    QString modelo;
    Format format = Format::Pdf;
    /** Code lists "001,003"; empty for "Todos". */
    QString tipoLaudo;
    QString metodo;
    QString exame;
    /** The day it was asked, which its file is named for. */
    QDate day;
};

/** Where a report stands, as the page is told. */
struct ReportStatus
{
    enum class State { Queued, Running, Done, Empty, Failed };

    State state = State::Queued;
    QString progress; ///< "Consulta N de M" once the batch has said it
    QString error;    ///< the batch's message ("Nenhuma consulta ..." for Empty)
    QString field;    ///< the criterion the batch said it refused ("paciente"), or empty
    QString file;     ///< the finished file, for Done and Empty
    ReportRequest::Format format = ReportRequest::Format::Pdf;
    int position = 0; ///< while Queued, its place in the queue from 1
};

/**
 * The file a report is written to and downloaded as: the name the screen's Save As offers
 * (layout, patient code, day; never the patient's name) with the format's extension,
 * "NTR600-000000000001-2027-01-04.pdf".
 */
QString reportFileName(const ReportRequest &request);

} // namespace ntr::web
