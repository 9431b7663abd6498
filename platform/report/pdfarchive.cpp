/*
 * Builds the parts that make a PDF archival: document information drawn from a report's first
 * record, an XMP packet declaring PDF/A-1b, and an sRGB ICC profile assembled byte by byte. The
 * information structure is the link between the first two, since its fields fill the packet. No
 * state is shared, and each function returns a finished value.
 */
#include "platform/report/pdfarchive.h"

#include "platform/data/clientdataset.h"
#include "platform/report/reportoutputs.h"

#include <QList>
#include <QtEndian>

#include <array>
#include <cmath>

namespace ntr {

namespace {

// Escapes markup characters so that an "&" or "<" in a title cannot break the packet. Single
// quotes pass through, so the result belongs in element content and not in the template's
// single-quoted attributes.
QString xml(const QString &text)
{
    return text.toHtmlEscaped();
}

QString firstRecordText(const ClientDataSet *records, const QString &field)
{
    // A null dataset and an unknown field both end up as -1 and give an empty string, so the data
    // is read only when the column exists.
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
    // All values are substituted in one call, so a title that itself contains "%2" is left as it
    // is. PDF/A expects this metadata to agree with the document information dictionary, so both
    // need the same info and creation time.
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
    // The operator passed in is used when there is no record, no such field, or only blanks in it,
    // since the text arrives trimmed.
    if (info.author.isEmpty())
        info.author = operador;
    info.subject = firstRecordText(records, QStringLiteral("CDPACIENTE"));
    return info;
}

// The profile is a 128-byte header, a tag count, a table of 12-byte entries and then the tag data.
// The data is built first because the header needs the total size and the table needs the offsets.
QByteArray srgbIccProfileV2()
{
    QByteArray tags;
    QList<std::array<quint32, 3>> directory; // signature, offset from the tags' start, size
    auto u32 = [](QByteArray &out, quint32 value) {
        const quint32 big = qToBigEndian(value);
        out.append(reinterpret_cast<const char *>(&big), 4);
    };
    // ICC fixed-point form with 16 fraction bits, rounded: 1.0 is stored as 65536 and 0.9642 as
    // 63190.
    auto fixed = [&u32](QByteArray &out, double value) {
        u32(out, quint32(qint32(std::lround(value * 65536))));
    };
    // The recorded size leaves out the padding that starts the next tag on a multiple of four. The
    // "cprt" data is 33 bytes and occupies 36.
    auto tag = [&](const char *signature, const QByteArray &data) {
        directory.append(
            {qFromBigEndian<quint32>(signature), quint32(tags.size()), quint32(data.size())});
        tags += data;
        while (tags.size() % 4 != 0)
            tags += '\0';
    };
    auto xyz = [&](double x, double y, double z) {
        // The explicit length keeps the four zero bytes; without it the string would end at the
        // first of them.
        QByteArray data("XYZ \0\0\0\0", 8);
        fixed(data, x);
        fixed(data, y);
        fixed(data, z);
        return data;
    };
    const QByteArray name = "sRGB IEC61966-2.1";
    QByteArray desc("desc\0\0\0\0", 8);
    u32(desc, quint32(name.size() + 1));
    desc += name + '\0';
    desc += QByteArray(4 + 4 + 2 + 1 + 67, '\0'); // no Unicode nor ScriptCode description
    tag("desc", desc);
    tag("cprt", QByteArray("text\0\0\0\0", 8) + "No copyright, use freely" + '\0');
    tag("wtpt", xyz(0.9505, 1.0, 1.0891));
    // The three colorants add up to about 0.9643, 1.0 and 0.8251, matching the D50 illuminant
    // written in the header.
    tag("rXYZ", xyz(0.4361, 0.2225, 0.0139));
    tag("gXYZ", xyz(0.3851, 0.7169, 0.0971));
    tag("bXYZ", xyz(0.1431, 0.0606, 0.7141));
    constexpr int kSteps = 1024;
    QByteArray curve("curv\0\0\0\0", 8);
    u32(curve, kSteps);
    for (int i = 0; i < kSteps; ++i) {
        // Dividing by one less than the step count makes the curve reach both ends: entry 0 is 0
        // and entry 1023 is 65535.
        const double v = double(i) / (kSteps - 1);
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        const quint16 big = qToBigEndian(quint16(std::lround(linear * 65535)));
        curve.append(reinterpret_cast<const char *>(&big), 2);
    }
    tag("rTRC", curve);
    // The three channels share one curve.
    const auto shared = directory.constLast();
    // These entries reuse the red curve's offset and size, so its 2060 bytes are stored once.
    for (const char *signature : {"gTRC", "bTRC"})
        directory.append({qFromBigEndian<quint32>(signature), shared[1], shared[2]});

    // Nine entries give 128 + 4 + 108 = 240, itself a multiple of four, so the tags stay aligned
    // in the finished profile.
    const quint32 tagsStart = 128 + 4 + quint32(directory.size()) * 12;
    QByteArray profile;
    u32(profile, tagsStart + quint32(tags.size()));
    u32(profile, 0);
    u32(profile, 0x02100000);
    profile += "mntrRGB XYZ ";
    profile += QByteArray(12, '\0'); // no date
    profile += "acsp";
    // Header fields sit at fixed offsets, so padding is computed from the current length: 40 bytes
    // are written here and 24 zeros follow.
    profile += QByteArray(64 - profile.size(), '\0');
    u32(profile, 0); // perceptual
    fixed(profile, 0.9642);
    fixed(profile, 1.0);
    fixed(profile, 0.8249);
    profile += QByteArray(128 - profile.size(), '\0');
    u32(profile, quint32(directory.size()));
    for (const auto &[signature, offset, size] : directory) {
        u32(profile, signature);
        // Stored offsets count from the first tag, but the table needs them from the profile's
        // start, so "desc" moves from 0 to 240.
        u32(profile, tagsStart + offset);
        u32(profile, size);
    }
    return profile + tags;
}

} // namespace ntr
