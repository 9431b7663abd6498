#include "platform/report/pdfarchive.h"

#include "platform/data/clientdataset.h"
#include "platform/report/reportoutputs.h"

namespace ntr {

namespace {

QString xml(const QString &text)
{
    return text.toHtmlEscaped();
}

QString firstRecordText(const ClientDataSet *records, const QString &field)
{
    const int index = records ? records->fieldIndex(field) : -1;
    if (index < 0)
        return {};
    const DataPacket packet = records->data();
    return packet.rows.isEmpty() ? QString()
                                 : packet.rows.constFirst().at(index).toString().trimmed();
}

} // namespace

QString pdfProducer()
{
    return QStringLiteral("NTR60000");
}

QByteArray archivalXmpMetadata(const PdfDocumentInfo &info, const QDateTime &createdUtc)
{
    const QString date = createdUtc.toUTC().toString(Qt::ISODate);
    const QString xmp
        = QStringLiteral(
              "<?xpacket begin='\xef\xbb\xbf' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
              "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
              "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
              "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
              "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>\n"
              "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
              "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>%3</rdf:li></rdf:Alt>"
              "</dc:description>\n"
              "</rdf:Description>\n"
              "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n"
              "<xmp:CreatorTool>%4</xmp:CreatorTool>\n"
              "<xmp:CreateDate>%5</xmp:CreateDate>\n"
              "<xmp:ModifyDate>%5</xmp:ModifyDate>\n"
              "</rdf:Description>\n"
              "<rdf:Description rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n"
              "<pdf:Producer>%6</pdf:Producer>\n"
              "</rdf:Description>\n"
              "<rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'>\n"
              "<pdfaid:part>1</pdfaid:part>\n"
              "<pdfaid:conformance>B</pdfaid:conformance>\n"
              "</rdf:Description>\n"
              "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>")
              .arg(xml(info.title), xml(info.author), xml(info.subject), xml(info.creator), date,
                   xml(pdfProducer()));
    return xmp.toUtf8();
}

PdfDocumentInfo
reportDocumentInfo(const QString &title, const ClientDataSet *records, const QString &operador)
{
    PdfDocumentInfo info;
    info.title = title;
    info.author = firstRecordText(records, QStringLiteral("NMOPERADOR"));
    if (info.author.isEmpty())
        info.author = operador;
    info.subject = firstRecordText(records, QStringLiteral("CDPACIENTE"));
    return info;
}

} // namespace ntr
