/*
 * Converts a ReportLayout to and from JSON and finds layout files in a directory by their code.
 * Loading runs from loadLayoutByCode through layoutPath and loadLayout to layoutFromJson, whose
 * read functions take members through a Reader that throws Error with the place of the first
 * fault, so a caller gets a whole layout or none. Saving runs the other way through layoutToJson.
 * Both directions share the enum name tables and the defaults of the layout structs, so a change
 * to either affects files already written.
 */
#include "platform/report/layoutfile.h"

#include "platform/core/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <utility>

namespace ntr {

namespace {

// The marker written to the "format" member. layoutFromJson refuses a file without it, and
// listLayouts takes a title just from files that carry it.
const QString kFormat = QStringLiteral("ntr-report-layout");
// The highest file version this code reads, and the one it writes. A file with no version counts
// as this one.
constexpr int kVersion = 1;

// One row of a table that pairs an enum value with its name in the file. nameOf searches by value
// when saving and Reader::choice by name when loading, so renaming an entry makes files that hold
// the old name fail to load.
template<typename Enum>
struct EnumName
{
    Enum value;
    const char *name;
};

constexpr EnumName<BandKind> kBandKinds[] = {
    {BandKind::Title, "title"},           {BandKind::PageHeader, "pageHeader"},
    {BandKind::Detail, "detail"},         {BandKind::SubDetail, "subDetail"},
    {BandKind::PageFooter, "pageFooter"}, {BandKind::Summary, "summary"},
    {BandKind::NoData, "noData"},
};
constexpr EnumName<ElementKind> kElementKinds[] = {
    {ElementKind::Label, "label"},         {ElementKind::DataField, "field"},
    {ElementKind::Memo, "memo"},           {ElementKind::Line, "line"},
    {ElementKind::Rectangle, "rectangle"}, {ElementKind::Image, "image"},
    {ElementKind::SystemData, "system"},   {ElementKind::Chart, "chart"},
};
constexpr EnumName<ChartKind> kChartKinds[] = {{ChartKind::Line, "line"}, {ChartKind::Bar, "bar"}};
constexpr EnumName<SystemDataKind> kSystemKinds[] = {
    {SystemDataKind::PageNofM, "pageNofM"},       {SystemDataKind::PageNumber, "pageNumber"},
    {SystemDataKind::PrintDate, "printDate"},     {SystemDataKind::PrintDateTime, "printDateTime"},
    {SystemDataKind::ReportTitle, "reportTitle"},
};
constexpr EnumName<HAlign> kHAligns[]
    = {{HAlign::Left, "left"}, {HAlign::Center, "center"}, {HAlign::Right, "right"}};
constexpr EnumName<VAlign> kVAligns[]
    = {{VAlign::Top, "top"}, {VAlign::Middle, "middle"}, {VAlign::Bottom, "bottom"}};
constexpr EnumName<QueryLink> kLinks[]
    = {{QueryLink::PerRecord, "perRecord"}, {QueryLink::Once, "once"}};
constexpr EnumName<SectionRole> kSectionRoles[] = {{SectionRole::Content, "content"},
                                                   {SectionRole::Heading, "heading"},
                                                   {SectionRole::Closing, "closing"}};
constexpr EnumName<PrintCondition::When> kWhens[]
    = {{PrintCondition::When::NotEmpty, "notEmpty"}, {PrintCondition::When::Empty, "empty"}};
constexpr EnumName<PaperSize> kPapers[] = {{PaperSize::A4, "A4"}, {PaperSize::Letter, "Letter"}};
constexpr EnumName<PageOrientation> kOrientations[]
    = {{PageOrientation::Portrait, "portrait"}, {PageOrientation::Landscape, "landscape"}};

template<typename Enum, std::size_t N>
QString nameOf(const EnumName<Enum> (&table)[N], Enum value)
{
    for (const auto &entry : table) {
        if (entry.value == value)
            return QString::fromLatin1(entry.name);
    }
    // A value without a row gives empty text, which Reader::choice refuses when the file is loaded
    // again. A new enum value therefore needs its row before it can be saved.
    return QString();
}

/** True for an absolute path or one that climbs out of the directory it is relative to. */
bool escapesDirectory(const QString &relativePath)
{
    // Cleaning folds the inner steps first, so "img/../logo.png" becomes "logo.png" and passes,
    // while "img/../../logo.png" becomes "../logo.png" and is caught.
    const QString cleaned = QDir::cleanPath(relativePath);
    return QDir::isAbsolutePath(relativePath) || cleaned == QLatin1String("..")
           || cleaned.startsWith(QLatin1String("../"));
}

/** Reads one JSON object, knowing where it stands in the file for error messages. */
class Reader
{
public:
    Reader(const QJsonObject &object, QString source, QString path)
        : m_object(object)
        , m_source(std::move(source))
        , m_path(std::move(path))
    {}

    // Since this never returns, the checks below can call it and go on as if the value were good,
    // and choice can end without a return.
    [[noreturn]] void fail(const QString &member, const QString &what) const
    {
        throw Error(QStringLiteral("O arquivo de relatório '%1' está danificado em %2: %3")
                        .arg(m_source, place(member), what));
    }

    // Builds the dotted path shown in messages: member "size" of the reader at "bands[2].font"
    // gives "bands[2].font.size". An empty member means the object itself, and at the top of the
    // file that is "(raiz)".
    QString place(const QString &member) const
    {
        if (member.isEmpty())
            return m_path.isEmpty() ? QStringLiteral("(raiz)") : m_path;
        return m_path.isEmpty() ? member : m_path + u'.' + member;
    }

    bool has(const QString &member) const { return m_object.contains(member); }

    QString string(const QString &member, const QString &fallback = QString()) const
    {
        const QJsonValue v = m_object.value(member);
        // A JSON null counts as a missing text. The number and boolean readers are stricter: for
        // them null is a value of the wrong type and fails.
        if (v.isUndefined() || v.isNull())
            return fallback;
        if (!v.isString())
            fail(member, QStringLiteral("deveria ser um texto."));
        return v.toString();
    }

    double number(const QString &member, double fallback) const
    {
        const QJsonValue v = m_object.value(member);
        if (v.isUndefined())
            return fallback;
        if (!v.isDouble())
            fail(member, QStringLiteral("deveria ser um número."));
        return v.toDouble();
    }

    // A number that measures something: 0 is accepted, a negative value fails. Positions use
    // number() instead, because they may be negative.
    double length(const QString &member, double fallback) const
    {
        const double value = number(member, fallback);
        if (value < 0)
            fail(member, QStringLiteral("não pode ser negativo."));
        return value;
    }

    bool boolean(const QString &member, bool fallback) const
    {
        const QJsonValue v = m_object.value(member);
        if (v.isUndefined())
            return fallback;
        if (!v.isBool())
            fail(member, QStringLiteral("deveria ser true ou false."));
        return v.toBool();
    }

    QColor color(const QString &member, const QColor &fallback) const
    {
        const QString text = string(member);
        // Empty text stands for no colour given, so it yields the fallback and not an error.
        if (text.isEmpty())
            return fallback;
        const QColor c = QColor::fromString(text);
        if (!c.isValid())
            fail(member, QStringLiteral("a cor '%1' não é válida.").arg(text));
        return c;
    }

    // The fallback covers an absent member and nothing else. A member that is present must match a
    // name in the table exactly, case included, so "Left", "" or null fails where "left" passes.
    template<typename Enum, std::size_t N>
    Enum choice(const QString &member, const EnumName<Enum> (&table)[N], Enum fallback) const
    {
        if (!has(member))
            return fallback;
        const QString text = string(member);
        for (const auto &entry : table) {
            if (text == QLatin1String(entry.name))
                return entry.value;
        }
        // Reached when no name matched: the message lists the accepted names, so that whoever
        // edits the file by hand sees the choices.
        QStringList names;
        for (const auto &entry : table)
            names.append(QString::fromLatin1(entry.name));
        fail(member, QStringLiteral("o valor '%1' não é conhecido (use %2).")
                         .arg(text, names.join(QStringLiteral(", "))));
    }

    // A missing member gives a reader over an empty object, not an error, so each read on it
    // returns its fallback. That is how a file without "page" or "margins" still gets the default
    // page.
    Reader object(const QString &member) const
    {
        const QJsonValue v = m_object.value(member);
        if (!v.isUndefined() && !v.isObject())
            fail(member, QStringLiteral("deveria ser um objeto."));
        return Reader(v.toObject(), m_source, place(member));
    }

    /** Calls read(reader) for each object of an array member. */
    template<typename Read>
    void each(const QString &member, Read read) const
    {
        const QJsonValue v = m_object.value(member);
        if (v.isUndefined())
            return;
        if (!v.isArray())
            fail(member, QStringLiteral("deveria ser uma lista."));
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            // The index counts from 0, so "bands[2]" in a message is the third band.
            const QString itemPath = place(member) + QStringLiteral("[%1]").arg(i);
            // This reader over an empty object exists just to carry the item's path into the
            // message; the item itself is no object and has no members to read.
            if (!array.at(i).isObject())
                Reader(QJsonObject(), m_source, itemPath)
                    .fail(QString(), QStringLiteral("deveria ser um objeto."));
            read(Reader(array.at(i).toObject(), m_source, itemPath));
        }
    }

private:
    QJsonObject m_object;
    QString m_source;
    QString m_path;
};

FontSpec readFont(const Reader &r)
{
    FontSpec font;
    font.family = r.string(QStringLiteral("family"), font.family);
    font.pointSize = r.number(QStringLiteral("size"), font.pointSize);
    // The size must be above 0 and may be 200 at most, both for a size from the file and for the
    // default used when it is missing.
    if (font.pointSize <= 0 || font.pointSize > 200)
        r.fail(QStringLiteral("size"),
               QStringLiteral("o tamanho da fonte deve estar entre 0 e 200."));
    font.bold = r.boolean(QStringLiteral("bold"), false);
    font.italic = r.boolean(QStringLiteral("italic"), false);
    return font;
}

PrintCondition readCondition(const Reader &r)
{
    PrintCondition c;
    c.field = r.string(QStringLiteral("field"));
    c.when = r.choice(QStringLiteral("when"), kWhens, c.when);
    return c;
}

Frame readFrame(const Reader &r)
{
    Frame f;
    f.left = r.boolean(QStringLiteral("left"), false);
    f.top = r.boolean(QStringLiteral("top"), false);
    f.right = r.boolean(QStringLiteral("right"), false);
    f.bottom = r.boolean(QStringLiteral("bottom"), false);
    // Width and colour keep the defaults of Frame when absent, while an absent side means that
    // side is not drawn.
    f.width = r.length(QStringLiteral("width"), f.width);
    f.color = r.color(QStringLiteral("color"), f.color);
    return f;
}

ChartSpec readChart(const Reader &r)
{
    ChartSpec c;
    c.kind = r.choice(QStringLiteral("kind"), kChartKinds, c.kind);
    c.xField = r.string(QStringLiteral("x"));
    r.each(QStringLiteral("series"), [&](const Reader &item) {
        ChartSeries series;
        series.field = item.string(QStringLiteral("field"));
        // The name of the field is the one thing a series cannot do without; label and colour have
        // fallbacks. A chart with no series at all is accepted.
        if (series.field.isEmpty())
            item.fail(QStringLiteral("field"),
                      QStringLiteral("uma série precisa do nome do campo."));
        series.label = item.string(QStringLiteral("label"));
        series.color = item.color(QStringLiteral("color"), series.color);
        c.series.append(series);
    });
    c.xTitle = r.string(QStringLiteral("xTitle"));
    c.yTitle = r.string(QStringLiteral("yTitle"));
    c.legend = r.boolean(QStringLiteral("legend"), c.legend);
    // The axis limits are optional, and has() keeps "not given" apart from 0: without the member
    // axisMin stays unset, while "min": 0 sets it to 0. The fallback of 0 is thus never used.
    if (r.has(QStringLiteral("min")))
        c.axisMin = r.number(QStringLiteral("min"), 0);
    if (r.has(QStringLiteral("max")))
        c.axisMax = r.number(QStringLiteral("max"), 0);
    // The limits are compared when both are given. Equal limits pass; 10 to 5 fails.
    if (c.axisMin && c.axisMax && *c.axisMin > *c.axisMax)
        r.fail(QStringLiteral("max"), QStringLiteral("o máximo do eixo é menor que o mínimo."));
    r.each(QStringLiteral("references"), [&](const Reader &item) {
        ChartReference reference;
        reference.from = item.number(QStringLiteral("from"), 0);
        // Without "to" the reference ends where it starts: "from": 5 alone gives 5 to 5.
        // chartToJson relies on this when it leaves "to" out for a line.
        reference.to = item.number(QStringLiteral("to"), reference.from);
        reference.label = item.string(QStringLiteral("label"));
        reference.color = item.color(QStringLiteral("color"), reference.color);
        c.references.append(reference);
    });
    return c;
}

// Reads the members whatever the kind, each with the default of ReportElement as its fallback, and
// then checks what the kind requires. The kind itself has no default in a file: an element without
// one is refused.
ReportElement readElement(const Reader &r)
{
    ReportElement e;
    if (!r.has(QStringLiteral("kind")))
        r.fail(QStringLiteral("kind"), QStringLiteral("falta o tipo do elemento."));
    e.kind = r.choice(QStringLiteral("kind"), kElementKinds, e.kind);
    // x and y may be negative, but width and height may not.
    e.geometry
        = QRectF(r.number(QStringLiteral("x"), 0), r.number(QStringLiteral("y"), 0),
                 r.length(QStringLiteral("width"), 0), r.length(QStringLiteral("height"), 0));
    e.text = r.string(QStringLiteral("text"));
    e.field = r.string(QStringLiteral("field"));
    e.format = r.string(QStringLiteral("format"));
    e.system = r.choice(QStringLiteral("system"), kSystemKinds, e.system);
    if (r.has(QStringLiteral("font")))
        e.font = readFont(r.object(QStringLiteral("font")));
    e.hAlign = r.choice(QStringLiteral("hAlign"), kHAligns, e.hAlign);
    e.vAlign = r.choice(QStringLiteral("vAlign"), kVAligns, e.vAlign);
    e.color = r.color(QStringLiteral("color"), e.color);
    // An absent background stays an invalid colour, which is how elementToJson recognises that
    // there is none to write.
    e.background = r.color(QStringLiteral("background"), QColor());
    if (r.has(QStringLiteral("frame")))
        e.frame = readFrame(r.object(QStringLiteral("frame")));
    e.lineWidth = r.length(QStringLiteral("lineWidth"), e.lineWidth);
    e.imageData = r.string(QStringLiteral("image"));
    e.imagePath = r.string(QStringLiteral("path"));
    if (r.has(QStringLiteral("printWhen")))
        e.printWhen = readCondition(r.object(QStringLiteral("printWhen")));
    e.wrap = r.boolean(QStringLiteral("wrap"), false);

    // The chart is read for a chart element and ignored for other kinds. If the "chart" member is
    // missing, readChart works on an empty object and returns a chart with the default settings
    // and no series.
    if (e.kind == ElementKind::Chart)
        e.chart = readChart(r.object(QStringLiteral("chart")));

    const bool needsField = e.kind == ElementKind::DataField;
    if (needsField && e.field.isEmpty())
        r.fail(QStringLiteral("field"),
               QStringLiteral("um campo de dados precisa do nome do campo."));
    // Either source will do: the image's data inside the layout or a path relative to the reports
    // directory. Whether the file at that path exists is not checked here.
    if (e.kind == ElementKind::Image && e.imageData.isEmpty() && e.imagePath.isEmpty())
        r.fail(QStringLiteral("image"), QStringLiteral("uma imagem precisa de 'image' ou 'path'."));
    // The path is checked for an element of any kind, so a path that leaves the directory stops
    // the load. resolveLayoutImagePath applies the same test when the path is turned into a file
    // name.
    if (!e.imagePath.isEmpty() && escapesDirectory(e.imagePath))
        r.fail(QStringLiteral("path"),
               QStringLiteral("o caminho da imagem deve ficar dentro do diretório de relatórios."));
    return e;
}

QList<ReportElement> readElements(const Reader &r, const QString &member)
{
    QList<ReportElement> elements;
    r.each(member, [&](const Reader &item) { elements.append(readElement(item)); });
    return elements;
}

// Needs the layout with its queries already read, because the band's query name is looked up
// there.
ReportBand readBand(const Reader &r, const ReportLayout &layout)
{
    ReportBand b;
    if (!r.has(QStringLiteral("kind")))
        r.fail(QStringLiteral("kind"), QStringLiteral("falta o tipo da faixa."));
    b.kind = r.choice(QStringLiteral("kind"), kBandKinds, b.kind);
    b.height = r.length(QStringLiteral("height"), b.height);
    b.stretch = r.boolean(QStringLiteral("stretch"), false);
    b.startNewPage = r.boolean(QStringLiteral("startNewPage"), false);
    b.keepWithNext = r.boolean(QStringLiteral("keepWithNext"), false);
    b.section = r.choice(QStringLiteral("section"), kSectionRoles, b.section);
    if (r.has(QStringLiteral("printWhen")))
        b.printWhen = readCondition(r.object(QStringLiteral("printWhen")));
    b.elements = readElements(r, QStringLiteral("elements"));
    b.query = r.string(QStringLiteral("query"));
    b.link = r.choice(QStringLiteral("link"), kLinks, b.link);
    // The header, the link and the empty text are read for any kind of band, but bandToJson writes
    // them for a SubDetail alone.
    b.headerHeight = r.length(QStringLiteral("headerHeight"), 0);
    b.headerElements = readElements(r, QStringLiteral("headerElements"));
    b.emptyText = r.string(QStringLiteral("emptyText"));
    // A SubDetail must name a query that exists. Since layoutFromJson refuses queries without a
    // name, an empty name finds nothing and fails as well. For other kinds the query is optional,
    // but a name that is given must exist.
    if ((b.kind == BandKind::SubDetail || !b.query.isEmpty()) && !layout.findQuery(b.query))
        r.fail(QStringLiteral("query"),
               QStringLiteral("a consulta '%1' não existe no relatório.").arg(b.query));
    return b;
}

QJsonObject fontToJson(const FontSpec &f)
{
    return {{QStringLiteral("family"), f.family},
            {QStringLiteral("size"), f.pointSize},
            {QStringLiteral("bold"), f.bold},
            {QStringLiteral("italic"), f.italic}};
}

QJsonObject conditionToJson(const PrintCondition &c)
{
    return {{QStringLiteral("field"), c.field}, {QStringLiteral("when"), nameOf(kWhens, c.when)}};
}

// An opaque colour is written as "#rrggbb", any other with its alpha in front: red with alpha 128
// gives "#80ff0000". Reader::color reads both forms, so transparency survives a save.
QString colorName(const QColor &c)
{
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

QJsonObject chartToJson(const ChartSpec &c)
{
    QJsonArray series;
    for (const ChartSeries &s : c.series) {
        QJsonObject o{{QStringLiteral("field"), s.field},
                      {QStringLiteral("color"), colorName(s.color)}};
        if (!s.label.isEmpty())
            o.insert(QStringLiteral("label"), s.label);
        series.append(o);
    }
    QJsonObject o{{QStringLiteral("kind"), nameOf(kChartKinds, c.kind)},
                  {QStringLiteral("x"), c.xField},
                  {QStringLiteral("series"), series},
                  {QStringLiteral("legend"), c.legend}};
    if (!c.xTitle.isEmpty())
        o.insert(QStringLiteral("xTitle"), c.xTitle);
    if (!c.yTitle.isEmpty())
        o.insert(QStringLiteral("yTitle"), c.yTitle);
    // This asks whether a limit is set, not what it is, so a limit of 0 is written too.
    if (c.axisMin)
        o.insert(QStringLiteral("min"), *c.axisMin);
    if (c.axisMax)
        o.insert(QStringLiteral("max"), *c.axisMax);
    QJsonArray references;
    for (const ChartReference &ref : c.references) {
        QJsonObject item{{QStringLiteral("from"), ref.from},
                         {QStringLiteral("color"), colorName(ref.color)}};
        // A line has no separate end, so "to" is left out and readChart sets it equal to "from"
        // again.
        if (!ref.isLine())
            item.insert(QStringLiteral("to"), ref.to);
        if (!ref.label.isEmpty())
            item.insert(QStringLiteral("label"), ref.label);
        references.append(item);
    }
    if (!references.isEmpty())
        o.insert(QStringLiteral("references"), references);
    return o;
}

// Kind and geometry are written for each element, and most other members just when they differ
// from a new ReportElement. The reader fills the gaps from the same defaults, so changing a
// default in ReportElement also changes how existing files are read.
QJsonObject elementToJson(const ReportElement &e)
{
    const ReportElement defaults;
    QJsonObject o{{QStringLiteral("kind"), nameOf(kElementKinds, e.kind)},
                  {QStringLiteral("x"), e.geometry.x()},
                  {QStringLiteral("y"), e.geometry.y()},
                  {QStringLiteral("width"), e.geometry.width()},
                  {QStringLiteral("height"), e.geometry.height()}};
    auto put = [&o](const char *member, const QJsonValue &value) {
        o.insert(QLatin1String(member), value);
    };
    if (!e.text.isEmpty())
        put("text", e.text);
    if (!e.field.isEmpty())
        put("field", e.field);
    if (!e.format.isEmpty())
        put("format", e.format);
    // The system kind is written for a SystemData element even when it equals the default. For
    // other kinds it is dropped, so it does not survive a save and reload.
    if (e.kind == ElementKind::SystemData)
        put("system", nameOf(kSystemKinds, e.system));
    if (!(e.font == defaults.font))
        put("font", fontToJson(e.font));
    if (e.hAlign != defaults.hAlign)
        put("hAlign", nameOf(kHAligns, e.hAlign));
    if (e.vAlign != defaults.vAlign)
        put("vAlign", nameOf(kVAligns, e.vAlign));
    if (e.color != defaults.color)
        put("color", colorName(e.color));
    // Validity decides here, not a comparison with a default: an invalid colour means no
    // background.
    if (e.background.isValid())
        put("background", colorName(e.background));
    if (!(e.frame == defaults.frame))
        put("frame", QJsonObject{{QStringLiteral("left"), e.frame.left},
                                 {QStringLiteral("top"), e.frame.top},
                                 {QStringLiteral("right"), e.frame.right},
                                 {QStringLiteral("bottom"), e.frame.bottom},
                                 {QStringLiteral("width"), e.frame.width},
                                 {QStringLiteral("color"), colorName(e.frame.color)}});
    if (e.lineWidth != defaults.lineWidth)
        put("lineWidth", e.lineWidth);
    if (!e.imageData.isEmpty())
        put("image", e.imageData);
    if (!e.imagePath.isEmpty())
        put("path", e.imagePath);
    if (!e.printWhen.isAlways())
        put("printWhen", conditionToJson(e.printWhen));
    if (e.wrap)
        put("wrap", true);
    if (e.kind == ElementKind::Chart)
        put("chart", chartToJson(e.chart));
    return o;
}

QJsonArray elementsToJson(const QList<ReportElement> &elements)
{
    QJsonArray array;
    for (const ReportElement &e : elements)
        array.append(elementToJson(e));
    return array;
}

// Height, stretch and elements are written for each band; the flags, the section and the condition
// appear when they depart from what readBand assumes for a missing member.
QJsonObject bandToJson(const ReportBand &b)
{
    QJsonObject o{{QStringLiteral("kind"), nameOf(kBandKinds, b.kind)},
                  {QStringLiteral("height"), b.height},
                  {QStringLiteral("stretch"), b.stretch}};
    if (b.startNewPage)
        o.insert(QStringLiteral("startNewPage"), true);
    if (b.keepWithNext)
        o.insert(QStringLiteral("keepWithNext"), true);
    if (b.section != SectionRole::Content)
        o.insert(QStringLiteral("section"), nameOf(kSectionRoles, b.section));
    if (!b.printWhen.isAlways())
        o.insert(QStringLiteral("printWhen"), conditionToJson(b.printWhen));
    // A SubDetail writes its query members in full, even when they are empty, unlike the optional
    // members above.
    if (b.kind == BandKind::SubDetail) {
        o.insert(QStringLiteral("query"), b.query);
        o.insert(QStringLiteral("link"), nameOf(kLinks, b.link));
        o.insert(QStringLiteral("headerHeight"), b.headerHeight);
        o.insert(QStringLiteral("headerElements"), elementsToJson(b.headerElements));
        o.insert(QStringLiteral("emptyText"), b.emptyText);
    } else if (!b.query.isEmpty()) {
        // Another kind of band tied to a query stores the name alone, without link, header or
        // empty text.
        o.insert(QStringLiteral("query"), b.query);
    }
    o.insert(QStringLiteral("elements"), elementsToJson(b.elements));
    return o;
}

/** Letters, digits, '_' and '-' only: a code that names a file inside the directory. */
bool isPlainCode(const QString &code)
{
    // The pattern is built once and shared by later calls. It asks for at least one character, so
    // an empty code fails, as does one with a dot or a slash.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plainName.match(code).hasMatch();
}

/** Line and column of a byte offset in the file, both counted from 1. */
std::pair<int, int> lineAndColumn(const QByteArray &bytes, int offset)
{
    int line = 1;
    int column = 1;
    // Stops at the end of the bytes, so an offset past the end gives the position just after the
    // last one.
    for (int i = 0; i < offset && i < bytes.size(); ++i) {
        if (bytes.at(i) == '\n') {
            ++line;
            column = 1;
        } else if ((bytes.at(i) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

} // namespace

// The base class is initialised first, so the message is built from code and directory before they
// are moved into the members.
LayoutNotFound::LayoutNotFound(QString code, QString directory)
    : Error(QStringLiteral("O arquivo contendo a definição do relatório de código '%1' não foi "
                           "encontrado no diretório '%2'.")
                .arg(code, directory))
    , m_code(std::move(code))
    , m_directory(std::move(directory))
{}

// Performs no checks: what the layout holds is written, and faults come up when the file is read.
// The arrays keep the order of queries and bands, while QJsonObject sorts its members by name, so
// the order used here does not show in the file.
QJsonObject layoutToJson(const ReportLayout &layout)
{
    const PageSetup &p = layout.page;
    QJsonArray queries;
    for (const ReportQuery &q : layout.queries)
        queries.append(
            QJsonObject{{QStringLiteral("name"), q.name}, {QStringLiteral("sql"), q.sql}});
    QJsonArray bands;
    for (const ReportBand &b : layout.bands)
        bands.append(bandToJson(b));
    return {{QStringLiteral("format"), kFormat},
            {QStringLiteral("version"), kVersion},
            {QStringLiteral("code"), layout.code},
            {QStringLiteral("title"), layout.title},
            {QStringLiteral("page"),
             QJsonObject{{QStringLiteral("size"), nameOf(kPapers, p.paper)},
                         {QStringLiteral("orientation"), nameOf(kOrientations, p.orientation)},
                         {QStringLiteral("margins"),
                          QJsonObject{{QStringLiteral("left"), p.marginLeft},
                                      {QStringLiteral("top"), p.marginTop},
                                      {QStringLiteral("right"), p.marginRight},
                                      {QStringLiteral("bottom"), p.marginBottom}}}}},
            {QStringLiteral("queries"), queries},
            {QStringLiteral("bands"), bands}};
}

ReportLayout layoutFromJson(const QJsonObject &json, const QString &source)
{
    const Reader root(json, source, QString());
    // The marker is tested first, so that some other JSON file is reported as not being a layout,
    // not by whichever member happens to be wrong. A missing marker reads as empty text and fails
    // too.
    if (root.string(QStringLiteral("format")) != kFormat)
        root.fail(QStringLiteral("format"),
                  QStringLiteral("não é um arquivo de definição de relatório."));
    // A newer file is refused, since it may hold things this code would silently drop. Version 1
    // or no version passes; version 2 fails.
    if (root.number(QStringLiteral("version"), kVersion) > kVersion)
        root.fail(QStringLiteral("version"),
                  QStringLiteral("a versão do arquivo é mais nova que a deste programa."));

    ReportLayout layout;
    layout.code = root.string(QStringLiteral("code"));
    layout.title = root.string(QStringLiteral("title"));
    const Reader page = root.object(QStringLiteral("page"));
    layout.page.paper = page.choice(QStringLiteral("size"), kPapers, layout.page.paper);
    layout.page.orientation
        = page.choice(QStringLiteral("orientation"), kOrientations, layout.page.orientation);
    const Reader margins = page.object(QStringLiteral("margins"));
    layout.page.marginLeft = margins.length(QStringLiteral("left"), layout.page.marginLeft);
    layout.page.marginTop = margins.length(QStringLiteral("top"), layout.page.marginTop);
    layout.page.marginRight = margins.length(QStringLiteral("right"), layout.page.marginRight);
    layout.page.marginBottom = margins.length(QStringLiteral("bottom"), layout.page.marginBottom);
    // The page must keep at least 20 mm each way after the margins. An upright A4 page is 210 mm
    // wide, so side margins of 100 and 95 leave 15 and are refused. The empty member makes the
    // message point to "page.margins" as a whole.
    const QRectF content = layout.page.contentRectMm();
    if (content.width() < 20 || content.height() < 20)
        margins.fail(QString(), QStringLiteral("as margens não deixam espaço para imprimir."));

    // Queries come before bands whatever their order in the file, because readBand looks up query
    // names in the layout built so far. Swapping the two steps would make each band with a query
    // fail.
    root.each(QStringLiteral("queries"), [&](const Reader &r) {
        ReportQuery q;
        q.name = r.string(QStringLiteral("name"));
        q.sql = r.string(QStringLiteral("sql"));
        if (q.name.isEmpty())
            r.fail(QStringLiteral("name"), QStringLiteral("a consulta precisa de um nome."));
        // Bands refer to queries by name, so a name may occur once. The search covers the queries
        // added so far, and the second one with the name is reported.
        if (layout.findQuery(q.name))
            r.fail(QStringLiteral("name"),
                   QStringLiteral("já existe uma consulta chamada '%1'.").arg(q.name));
        layout.queries.append(q);
    });
    root.each(QStringLiteral("bands"),
              [&](const Reader &r) { layout.bands.append(readBand(r, layout)); });
    return layout;
}

ReportLayout loadLayout(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível abrir o arquivo de relatório '%1': %2")
                        .arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The parser gives a byte offset, which is turned into a line and column that can be found
        // in a text editor.
        const auto [line, column] = lineAndColumn(bytes, parseError.offset);
        throw Error(QStringLiteral("O arquivo de relatório '%1' está danificado na linha %2, "
                                   "coluna %3: %4")
                        .arg(path)
                        .arg(line)
                        .arg(column)
                        .arg(parseError.errorString()));
    }
    // Valid JSON may also be a list at the top, which parses without error but cannot be a layout.
    if (!document.isObject())
        throw Error(
            QStringLiteral("O arquivo de relatório '%1' não contém um objeto JSON.").arg(path));
    // The path serves as the source named in the error messages.
    return layoutFromJson(document.object(), path);
}

// The layout's own code is not compared with the file name, here or on loading. The caller has to
// set layout.code and choose the path so that they agree.
void saveLayout(const ReportLayout &layout, const QString &path)
{
    writeFileAtomically(path, QJsonDocument(layoutToJson(layout)).toJson(QJsonDocument::Indented));
}

QString layoutPath(const QString &directory, const QString &code)
{
    // The code is checked before it becomes part of a path, so "../x" throws and "NTR600B" gives
    // "NTR600B.json" in the directory. The file need not exist, which lets the path of a new
    // layout be built here too.
    if (!isPlainCode(code))
        throw Error(QStringLiteral("O código de relatório '%1' não é válido.").arg(code));
    return QDir(directory).filePath(code + QStringLiteral(".json"));
}

ReportLayout loadLayoutByCode(const QString &directory, const QString &code)
{
    const QString path = layoutPath(directory, code);
    // Testing first keeps a missing file apart from one that cannot be read: the former throws
    // LayoutNotFound, the latter the plain Error of loadLayout. An invalid code has already thrown
    // in layoutPath.
    if (!QFileInfo::exists(path))
        throw LayoutNotFound(code, directory);
    return loadLayout(path);
}

// Lists the layouts whose code starts with reportCode, ignoring case, so "NTR600" finds NTR600 and
// NTR600B. An empty reportCode matches each valid code, and a directory that does not exist gives
// an empty list.
QList<LayoutEntry> listLayouts(const QString &directory, const QString &reportCode)
{
    QList<LayoutEntry> entries;
    const QFileInfoList files
        = QDir(directory).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        const QString code = info.completeBaseName();
        // completeBaseName cuts off just the last suffix, so "NTR600.old.json" gives "NTR600.old",
        // whose dot fails isPlainCode. Names that layoutPath would refuse are thus kept out of the
        // list.
        if (!code.startsWith(reportCode, Qt::CaseInsensitive) || !isPlainCode(code))
            continue;
        // A file that cannot be read stays in the list under its code: choosing it reports
        // its own fault (truncated, not JSON, nested too deep) instead of "not in the list".
        QFile file(info.filePath());
        // No parse error is asked for: a file that cannot be opened or parsed gives an empty
        // object, which has no format marker and so gets its code as title below.
        const QJsonObject json = file.open(QIODevice::ReadOnly)
                                     ? QJsonDocument::fromJson(file.readAll()).object()
                                     : QJsonObject();
        const QString title = json.value(QStringLiteral("format")).toString() == kFormat
                                  ? json.value(QStringLiteral("title")).toString()
                                  : code;
        entries.append({code, title});
    }
    // Sorts by code without regard to case, so "NTR600b" comes before "NTR600C".
    std::sort(entries.begin(), entries.end(), [](const LayoutEntry &a, const LayoutEntry &b) {
        return a.code.compare(b.code, Qt::CaseInsensitive) < 0;
    });
    return entries;
}

// readElement makes the same check, but just for paths that come from a file; a layout changed in
// memory has not passed through it. The result is a file name below the directory, and whether the
// image exists is left to the caller.
QString resolveLayoutImagePath(const QString &directory, const QString &relativePath)
{
    if (escapesDirectory(relativePath))
        throw Error(QStringLiteral("A imagem '%1' do relatório deve ficar dentro do diretório "
                                   "de relatórios '%2'.")
                        .arg(relativePath, directory));
    return QDir(directory).filePath(QDir::cleanPath(relativePath));
}

} // namespace ntr
