/*
 * Makes what a report PDF needs besides its pages to count as PDF/A-1b: the XMP packet and an sRGB
 * colour profile. The packet is built anew from its arguments on each call, while the profile is
 * made once through LittleCMS and then kept for the life of the process. A failure to make the
 * profile throws an Error with a Portuguese message.
 */
#include "platform/pdf/pdfarchive.h"

#include "platform/core/errors.h"
#include "platform/pdf/pdfdocumentinfo.h"

#include <lcms2.h>

namespace ntr {

namespace {

QString xml(const QString &text)
{
    // Leaves the apostrophe as it is, so the result fits element text, where the packet puts it,
    // but not the packet's single-quoted attributes.
    return text.toHtmlEscaped();
}

QByteArray makeSrgbProfile()
{
    auto failed = [] {
        return Error(QStringLiteral("Não foi possível criar o perfil de cores sRGB do PDF."));
    };
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    if (!profile)
        throw failed();
    cmsSetProfileVersion(profile, 2.1);
    cmsUInt32Number size = 0;
    QByteArray bytes;
    // The call without a buffer only reports the size needed.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(qsizetype(size));
        // Clearing instead of throwing here lets the profile be closed first; the check below then
        // throws.
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    cmsCloseProfile(profile);
    if (bytes.isEmpty())
        throw failed();
    // The header's creation date would be today's: left out, so that a file's bytes depend
    // only on what it shows.
    constexpr qsizetype kDateAt = 24;
    constexpr qsizetype kDateBytes = 12;
    // Twelve bytes replace twelve, so the offsets in the profile's tag table still hold.
    bytes.replace(kDateAt, kDateBytes, QByteArray(kDateBytes, '\0'));
    return bytes;
}

} // namespace

QString pdfProducer()
{
    return QStringLiteral("NTR60000");
}

// The six values go in through one arg() call, so a title containing "%2" stays as typed instead
// of taking in the author.
QByteArray archivalXmpMetadata(const PdfDocumentInfo &info, const QDateTime &createdUtc)
{
    const QString date = createdUtc.toUTC().toString(Qt::ISODate);
    // The packet's begin attribute is the byte order mark, U+FEFF, in the packet's encoding.
    const QString xmp
        = QStringLiteral(
              "<?xpacket begin='\uFEFF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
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

QByteArray srgbIccProfileV2()
{
    // If making it throws, the static stays unset and the next call tries again.
    static const QByteArray profile = makeSrgbProfile();
    return profile;
}

} // namespace ntr
