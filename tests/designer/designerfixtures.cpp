/*
 * Builds the layout, field definitions and records that the designer tests share. The layout reads
 * fields defined by sampleFields, and its sub-detail band reads a query instead. Tests address
 * bands and elements by position and compare exact geometries, so changing an order or a number
 * here changes what they expect.
 */
#include "tests/designer/designerfixtures.h"

namespace ntr::test {

namespace {

// Elements show either a fixed text or a field, so callers leave the other empty. Properties not
// passed here keep their defaults.
ReportElement
makeElement(ElementKind kind, QRectF geometry, const QString &text, const QString &field)
{
    ReportElement element;
    element.kind = kind;
    element.geometry = geometry;
    element.text = text;
    element.field = field;
    return element;
}

} // namespace

ReportLayout sampleLayout()
{
    ReportLayout layout;
    layout.code = QStringLiteral("NTR600");
    layout.title = QStringLiteral("Ficha de Paciente");

    ReportBand header;
    header.kind = BandKind::PageHeader;
    header.height = 15;
    header.elements = {makeElement(ElementKind::Label, QRectF(0, 0, 80, 6),
                                   QStringLiteral("Ficha de Paciente"), {}),
                       makeElement(ElementKind::SystemData, QRectF(140, 0, 40, 5), QString(), {})};

    ReportBand detail;
    detail.kind = BandKind::Detail;
    detail.height = 20;
    detail.stretch = true;
    detail.elements = {
        makeElement(ElementKind::DataField, QRectF(0, 0, 20, 5), {}, QStringLiteral("CDPACIENTE")),
        makeElement(ElementKind::DataField, QRectF(25, 0, 80, 5), {}, QStringLiteral("NMPACIENTE")),
        makeElement(ElementKind::Memo, QRectF(0, 8, 180, 10), {}, QStringLiteral("TXOBSERVACAO"))};

    // The band finds its query by name, so this name must match the entry in layout.queries below.
    // Its column headings are kept in a list of their own, apart from the elements.
    ReportBand exams;
    exams.kind = BandKind::SubDetail;
    exams.query = QStringLiteral("qryExames");
    exams.height = 5;
    exams.headerHeight = 6;
    exams.headerElements
        = {makeElement(ElementKind::Label, QRectF(0, 0, 40, 5), QStringLiteral("Exame"), {})};
    exams.elements
        = {makeElement(ElementKind::DataField, QRectF(0, 0, 40, 5), {}, QStringLiteral("DSEXAME"))};

    layout.bands = {header, detail, exams};
    // The statement needs P_CDFILIAL, so whoever fills this layout has to supply it.
    layout.queries = {{QStringLiteral("qryExames"),
                       QStringLiteral("SELECT DSEXAME FROM EXAME WHERE CDFILIAL = :P_CDFILIAL")}};
    return layout;
}

FieldDefs sampleFields()
{
    const auto field = [](const char *name, FieldType type, int size) {
        FieldDef def;
        def.name = QString::fromLatin1(name);
        def.type = type;
        def.size = size;
        return def;
    };
    return {field("CDPACIENTE", FieldType::String, 10), field("NMPACIENTE", FieldType::String, 60),
            field("DTCONSULTA", FieldType::DateTime, 0), field("TXOBSERVACAO", FieldType::Blob, 0)};
}

void fillSampleRecords(ClientDataSet &records)
{
    // The definitions must be set before the data set is created from them.
    records.setFieldDefs(sampleFields());
    records.createDataSet();
    const QStringList names
        = {QStringLiteral("Ana Souza"), QStringLiteral("Bruno Lima"), QStringLiteral("Carla Dias")};
    for (int i = 0; i < names.size(); ++i) {
        records.append();
        // Padded to four digits, so the records get 0001, 0002 and 0003. DTCONSULTA is not set.
        records.fieldByName(u"CDPACIENTE")
            .setAsString(QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        records.fieldByName(u"NMPACIENTE").setAsString(names.at(i));
        records.fieldByName(u"TXOBSERVACAO")
            .setAsString(QStringLiteral("Observação %1").arg(i + 1));
        records.post();
    }
    // Appending leaves the cursor on the last record; readers of the fixture start at the first.
    records.first();
}

} // namespace ntr::test
