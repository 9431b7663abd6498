/*
 * Holds the report layout being designed and makes its edits undoable. An edit copies the current
 * layout, changes the copy and hands it to apply, which pushes a command with the old and new
 * layouts; the push itself runs redo, and restore then swaps the new layout in and emits changed.
 * An exception thrown while the copy is being changed therefore leaves the document as it was.
 * reset bypasses this path and starts a new history. The free functions at the end find fields the
 * data lack, pick layout codes, build a starting layout and supply titles.
 */
#include "platform/report/designer/layoutdocument.h"

#include "platform/core/errors.h"
#include "platform/report/layoutfile.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace ntr {

namespace internal {

/** One editing step: the whole layout before and after. Layouts are small, so this is cheap. */
class LayoutEditCommand : public QUndoCommand
{
public:
    LayoutEditCommand(LayoutDocument *document,
                      ReportLayout before,
                      ReportLayout after,
                      const QString &text,
                      int mergeKey)
        : QUndoCommand(text)
        , m_document(document)
        , m_before(std::move(before))
        , m_after(std::move(after))
        , m_mergeKey(mergeKey)
    {}

    // Undo and redo both replace the whole layout through restore, so neither depends on what kind
    // of edit was made. QUndoStack also calls redo once when the command is pushed, and that call
    // is what first carries out the edit.
    void undo() override { m_document->restore(m_before); }
    void redo() override { m_document->restore(m_after); }
    // QUndoStack never tries to merge commands whose id is -1, so a negative key keeps each edit a
    // step of its own. Key 0 is a usable key, hence the test for less than zero.
    int id() const override { return m_mergeKey < 0 ? -1 : 1; }
    bool mergeWith(const QUndoCommand *other) override
    {
        // The cast relies on QUndoStack offering only commands with an equal id; another command
        // class pushed on the same stack must not use id 1.
        const auto *next = static_cast<const LayoutEditCommand *>(other);
        // The id is 1 for every mergeable edit, so the key and the text decide whether two edits
        // really belong together.
        if (next->m_mergeKey != m_mergeKey || next->text() != text())
            return false;
        // m_before stays as it is: edits A to B and B to C become one step from A to C, and a
        // single undo returns to A.
        m_after = next->m_after;
        return true;
    }

private:
    // Not owned. The document holds the undo stack, and the stack owns its commands.
    LayoutDocument *m_document;
    ReportLayout m_before;
    ReportLayout m_after;
    int m_mergeKey;
};

} // namespace internal

namespace {

// Shift to the right and down, so that a pasted element does not exactly cover the one it was
// copied from.
constexpr double kPasteOffsetMm = 2;

// Orders references so that they can be removed one after another: within a list the highest index
// goes first, because removing an element shifts those after it. Indexes 1, 3, 3 become 3, 1;
// removing 3 leaves 1 pointing at the same element.
QList<ElementRef> sortedForRemoval(ElementRefs refs)
{
    std::sort(refs.begin(), refs.end(), [](const ElementRef &a, const ElementRef &b) {
        if (a.band != b.band)
            return a.band > b.band;
        if (a.header != b.header)
            return a.header;
        return a.index > b.index;
    });
    // std::unique drops only neighbouring duplicates, so it has to follow the sort. A duplicate
    // left in would remove a second element that has moved into the freed index.
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    return refs;
}

// Sub-detail bands can name a query of their own, so unknownFieldUses does not compare their
// fields with those of the report's data.
bool isRecordBand(const ReportBand &band)
{
    return band.kind != BandKind::SubDetail;
}

bool bindsField(const ReportElement &element)
{
    return element.kind == ElementKind::DataField || element.kind == ElementKind::Memo;
}

} // namespace

LayoutDocument::LayoutDocument(QObject *parent)
    : QObject(parent)
{
    // The stack tracks the saved state, so undoing back to the last save also reports the document
    // as no longer dirty.
    connect(&m_undo, &QUndoStack::cleanChanged, this,
            [this](bool clean) { emit dirtyChanged(!clean); });
}

LayoutDocument::~LayoutDocument() = default;

void LayoutDocument::reset(const ReportLayout &layout, const QString &path)
{
    // The old commands hold layouts of the previous document, so they must go before the new
    // layout takes its place.
    m_undo.clear();
    m_layout = layout;
    m_path = path;
    m_undo.setClean();
    emit changed();
    // cleanChanged is emitted only when the state changes; this signal reaches listeners even if
    // the document was already clean.
    emit dirtyChanged(false);
}

void LayoutDocument::open(const QString &path)
{
    // The file is loaded before reset is entered, so an exception from loadLayout leaves the
    // current layout, path and history untouched.
    reset(loadLayout(path), path);
}

void LayoutDocument::save()
{
    if (m_path.isEmpty())
        throw Error(QStringLiteral("O relatório '%1' ainda não tem arquivo.").arg(m_layout.code));
    saveLayout(m_layout, m_path);
    // Reached only when saveLayout returns; if it throws, the document stays dirty.
    m_undo.setClean();
}

// A reference is a position, not an identity: after an insertion or removal it may be out of range
// or denote another element.
bool LayoutDocument::isValid(const ElementRef &ref) const
{
    if (ref.band < 0 || ref.band >= m_layout.bands.size())
        return false;
    const ReportBand &band = m_layout.bands.at(ref.band);
    const QList<ReportElement> &list = ref.header ? band.headerElements : band.elements;
    return ref.index >= 0 && ref.index < list.size();
}

// The returned reference points into the current layout, so it should not be kept across an edit,
// which replaces that layout.
const ReportElement &LayoutDocument::element(const ElementRef &ref) const
{
    if (!isValid(ref))
        throw Error(QStringLiteral("Elemento inexistente no relatório."));
    const ReportBand &band = m_layout.bands.at(ref.band);
    return (ref.header ? band.headerElements : band.elements).at(ref.index);
}

// Returns the list of the given layout that holds ref, but checks ref against m_layout. The given
// layout must therefore be a copy of the current one in which the indexes still to be used exist;
// removeElements ensures this by removing from the end.
QList<ReportElement> &LayoutDocument::elementsOf(ReportLayout &layout, const ElementRef &ref) const
{
    if (!isValid(ref))
        throw Error(QStringLiteral("Elemento inexistente no relatório."));
    ReportBand &band = layout.bands[ref.band];
    return ref.header ? band.headerElements : band.elements;
}

void LayoutDocument::checkBand(int band) const
{
    if (band < 0 || band >= m_layout.bands.size())
        throw Error(QStringLiteral("Faixa inexistente no relatório."));
}

// The way the editing methods here change the layout. The current layout becomes the command's
// before state, and push replaces it with after before returning.
void LayoutDocument::apply(const QString &text, const ReportLayout &after, int mergeKey)
{
    // An edit that changes nothing adds no undo step, does not make the document dirty and emits
    // no signal.
    if (after == m_layout)
        return;
    m_undo.push(new internal::LayoutEditCommand(this, m_layout, after, text, mergeKey));
}

// Called by the undo commands. It must not push a command itself, since it runs inside the stack's
// own push, undo or redo.
void LayoutDocument::restore(const ReportLayout &layout)
{
    m_layout = layout;
    emit changed();
}

ElementRefs LayoutDocument::addElements(int band, bool header, const QList<ReportElement> &elements)
{
    return insertElements(
        band, header, elements,
        elements.size() == 1
            ? QStringLiteral("Inserir %1").arg(elementKindTitle(elements.first().kind))
            : QStringLiteral("Inserir elementos"));
}

// Appends the elements to one list of the band as a single step and returns where they ended up,
// ready to be selected. With three elements present, two new ones get indexes 3 and 4.
ElementRefs LayoutDocument::insertElements(int band,
                                           bool header,
                                           const QList<ReportElement> &elements,
                                           const QString &text)
{
    checkBand(band);
    ReportLayout after = m_layout;
    QList<ReportElement> &list
        = header ? after.bands[band].headerElements : after.bands[band].elements;
    ElementRefs refs;
    for (const ReportElement &element : elements) {
        // The size is read before the append, so it is the index the element is about to take.
        refs.append({band, int(list.size()), header});
        list.append(element);
    }
    apply(text, after);
    return refs;
}

void LayoutDocument::removeElements(const ElementRefs &refs)
{
    ReportLayout after = m_layout;
    // References are resolved one by one on the copy; an invalid one throws before apply, so
    // nothing is removed.
    for (const ElementRef &ref : sortedForRemoval(refs))
        elementsOf(after, ref).removeAt(ref.index);
    apply(QStringLiteral("Excluir"), after);
}

// Pairs refs and geometries by position and stores them as one undo step. Values are taken as
// given, without the limit at zero that moveElements applies.
void LayoutDocument::setGeometries(const ElementRefs &refs, const QList<QRectF> &geometries)
{
    if (refs.size() != geometries.size())
        throw Error(QStringLiteral("Elementos e posições não correspondem."));
    ReportLayout after = m_layout;
    for (int i = 0; i < refs.size(); ++i)
        elementsOf(after, refs.at(i))[refs.at(i).index].geometry = geometries.at(i);
    apply(QStringLiteral("Mover ou redimensionar"), after);
}

// Shared by moving, resizing, aligning and equalizing: runs change on each referenced geometry in
// a copy, then applies them all as one step. A reference listed twice is changed twice.
void LayoutDocument::changeGeometries(const ElementRefs &refs,
                                      const QString &text,
                                      const std::function<void(QRectF &)> &change)
{
    ReportLayout after = m_layout;
    for (const ElementRef &ref : refs)
        change(elementsOf(after, ref)[ref.index].geometry);
    apply(text, after);
}

void LayoutDocument::moveElements(const ElementRefs &refs, QPointF deltaMm)
{
    changeGeometries(refs, QStringLiteral("Mover"), [deltaMm](QRectF &geometry) {
        // Each element stops at the zero edges on its own: elements at x 1 and 5 moved by -3 end
        // at 0 and 2.
        geometry.moveTopLeft(QPointF(std::max(0.0, geometry.x() + deltaMm.x()),
                                     std::max(0.0, geometry.y() + deltaMm.y())));
    });
}

void LayoutDocument::resizeElements(const ElementRefs &refs, QSizeF deltaMm)
{
    changeGeometries(refs, QStringLiteral("Redimensionar"), [deltaMm](QRectF &geometry) {
        // The top-left corner stays in place, and a size that would turn negative becomes 0.
        geometry.setSize(QSizeF(std::max(0.0, geometry.width() + deltaMm.width()),
                                std::max(0.0, geometry.height() + deltaMm.height())));
    });
}

void LayoutDocument::alignElements(const ElementRefs &refs, AlignEdge edge)
{
    if (refs.size() < 2)
        return;
    // The first reference sets the target and is left out of the change, so the order of refs
    // matters. The geometry is copied here.
    const QRectF anchor = element(refs.first()).geometry;
    changeGeometries(refs.mid(1), QStringLiteral("Alinhar"), [&anchor, edge](QRectF &geometry) {
        switch (edge) {
        case AlignEdge::Left:
            geometry.moveLeft(anchor.left());
            break;
        case AlignEdge::Right:
            // Moving an edge keeps the size: with the anchor's right edge at 30, an element 5 wide
            // gets its left edge at 25.
            geometry.moveRight(anchor.right());
            break;
        case AlignEdge::Top:
            geometry.moveTop(anchor.top());
            break;
        case AlignEdge::Bottom:
            geometry.moveBottom(anchor.bottom());
            break;
        }
    });
}

void LayoutDocument::makeSameSize(const ElementRefs &refs, SizeDimension dimension)
{
    if (refs.size() < 2)
        return;
    // As in alignElements, the first element is the model; the others keep their top-left corner
    // and their other dimension.
    const QRectF anchor = element(refs.first()).geometry;
    const bool width = dimension == SizeDimension::Width;
    changeGeometries(refs.mid(1),
                     width ? QStringLiteral("Mesma largura") : QStringLiteral("Mesma altura"),
                     [&anchor, width](QRectF &geometry) {
                         if (width)
                             geometry.setWidth(anchor.width());
                         else
                             geometry.setHeight(anchor.height());
                     });
}

void LayoutDocument::setElement(const ElementRef &ref, const ReportElement &element)
{
    ReportLayout after = m_layout;
    elementsOf(after, ref)[ref.index] = element;
    apply(QStringLiteral("Alterar propriedade"), after);
}

// Writes the elements as a layout with a single band, so the layout file's JSON format serves for
// the clipboard too. Elements from several bands or headers end up in one list, in the order of
// refs, and their origin is not kept.
QByteArray LayoutDocument::copyElements(const ElementRefs &refs) const
{
    ReportLayout fragment;
    fragment.code = m_layout.code;
    ReportBand band;
    for (const ElementRef &ref : refs)
        band.elements.append(element(ref));
    fragment.bands.append(band);
    return QJsonDocument(layoutToJson(fragment)).toJson(QJsonDocument::Compact);
}

ElementRefs LayoutDocument::pasteElements(const QByteArray &data, int band, bool header)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(data, &parseError);
    if (json.isNull() || !json.isObject())
        throw Error(QStringLiteral("A área de transferência não contém elementos de relatório."));
    const ReportLayout fragment
        = layoutFromJson(json.object(), QStringLiteral("área de transferência"));
    // copyElements writes exactly one band, so a whole layout with several bands is refused here.
    if (fragment.bands.size() != 1)
        throw Error(QStringLiteral("A área de transferência não contém elementos de relatório."));
    QList<ReportElement> elements = fragment.bands.first().elements;
    // The offset is added to the copied position, so pasting the same data twice puts both copies
    // in the same place.
    for (ReportElement &element : elements)
        element.geometry.translate(kPasteOffsetMm, kPasteOffsetMm);
    return insertElements(band, header, elements, QStringLiteral("Colar"));
}

void LayoutDocument::addBand(const ReportBand &band, int index)
{
    ReportLayout after = m_layout;
    // An index out of range is brought to the nearest end: a negative one inserts first, one past
    // the size appends.
    after.bands.insert(std::clamp(index, 0, int(after.bands.size())), band);
    apply(QStringLiteral("Inserir faixa"), after);
}

void LayoutDocument::removeBand(int band)
{
    checkBand(band);
    ReportLayout after = m_layout;
    after.bands.removeAt(band);
    apply(QStringLiteral("Excluir faixa"), after);
}

void LayoutDocument::setBandHeight(int band, double heightMm)
{
    checkBand(band);
    ReportLayout after = m_layout;
    after.bands[band].height = std::max(0.0, heightMm);
    apply(QStringLiteral("Altura da faixa"), after);
}

// Replaces everything about the band except its elements and column headings, which come from the
// current layout whatever properties contains.
void LayoutDocument::setBandProperties(int band, const ReportBand &properties)
{
    checkBand(band);
    ReportLayout after = m_layout;
    ReportBand &target = after.bands[band];
    ReportBand changed = properties;
    changed.elements = target.elements;
    changed.headerElements = target.headerElements;
    target = changed;
    apply(QStringLiteral("Alterar faixa"), after);
}

void LayoutDocument::addQuery(const ReportQuery &query)
{
    if (query.name.trimmed().isEmpty() || m_layout.findQuery(query.name))
        throw Error(QStringLiteral("Já existe uma consulta chamada '%1'.").arg(query.name));
    ReportLayout after = m_layout;
    after.queries.append(query);
    apply(QStringLiteral("Inserir consulta"), after);
}

void LayoutDocument::setQuery(int query, const ReportQuery &value)
{
    if (query < 0 || query >= m_layout.queries.size())
        throw Error(QStringLiteral("Consulta inexistente no relatório."));
    const ReportQuery *named = m_layout.findQuery(value.name);
    // A query may keep its own name, so a match counts as taken only if it is a different entry.
    // The comparison is by address; at() does not detach the shared list, which would move its
    // entries.
    if (value.name.trimmed().isEmpty() || (named && named != &m_layout.queries.at(query)))
        throw Error(QStringLiteral("Já existe uma consulta chamada '%1'.").arg(value.name));
    ReportLayout after = m_layout;
    after.queries[query] = value;
    // The query's index is the merge key, so successive edits of one query undo as one step, while
    // switching to another query starts a new one.
    apply(QStringLiteral("Alterar consulta"), after, query);
}

void LayoutDocument::removeQuery(int query)
{
    if (query < 0 || query >= m_layout.queries.size())
        throw Error(QStringLiteral("Consulta inexistente no relatório."));
    ReportLayout after = m_layout;
    after.queries.removeAt(query);
    apply(QStringLiteral("Excluir consulta"), after);
}

void LayoutDocument::setTitle(const QString &title)
{
    ReportLayout after = m_layout;
    after.title = title;
    apply(QStringLiteral("Título"), after);
}

void LayoutDocument::setPageSetup(const PageSetup &page)
{
    ReportLayout after = m_layout;
    after.page = page;
    apply(QStringLiteral("Página"), after);
}

// Lists each use of a field that the data do not have, one entry per use, so a field missing in
// three places appears three times. Names are compared without regard to case, and empty names are
// not reported.
QList<UnknownFieldUse> unknownFieldUses(const ReportLayout &layout, const FieldDefs &fields)
{
    QSet<QString> known;
    for (const FieldDef &field : fields)
        known.insert(field.name.toUpper());
    const auto unknown = [&](const QString &name) {
        return !name.isEmpty() && !known.contains(name.toUpper());
    };

    QList<UnknownFieldUse> uses;
    for (int b = 0; b < layout.bands.size(); ++b) {
        const ReportBand &band = layout.bands.at(b);
        if (!isRecordBand(band))
            continue;
        const auto add = [&](int index, const QString &field) {
            uses.append({{b, index, false},
                         field,
                         QStringLiteral("%1: o campo '%2' não existe nos dados do relatório.")
                             .arg(bandCaption(layout, b), field)});
        };
        // A print condition may name several fields joined by ','.
        const auto checkCondition = [&](int index, const PrintCondition &condition) {
            // For "IDADE, PESO" the parts are "IDADE" and " PESO"; trimming makes the second match
            // its field. A part of spaces alone trims to an empty name and is passed over.
            for (const QString &field : condition.field.split(u',', Qt::SkipEmptyParts)) {
                if (unknown(field.trimmed()))
                    add(index, field.trimmed());
            }
        };
        // Index -1 marks a use by the band itself rather than by one of its elements.
        checkCondition(-1, band.printWhen);
        for (int i = 0; i < band.elements.size(); ++i) {
            const ReportElement &element = band.elements.at(i);
            if (bindsField(element) && unknown(element.field))
                add(i, element.field);
            // Conditions are checked for every kind of element, while the field is checked only
            // for data fields and memos. One element can thus give several entries.
            checkCondition(i, element.printWhen);
        }
    }
    return uses;
}

// Returns the first code from B to Z without a layout file, so a gap is filled: with B and D
// present it gives C. Nothing is reserved; until a file is saved, the next call returns the same
// code.
QString nextLayoutCode(const QString &directory, const QString &reportCode)
{
    for (char letter = 'B'; letter <= 'Z'; ++letter) {
        const QString code = reportCode + QLatin1Char(letter);
        if (!QFileInfo::exists(layoutPath(directory, code)))
            return code;
    }
    throw Error(QStringLiteral("Não há mais códigos livres para novos layouts do relatório '%1' "
                               "no diretório '%2'.")
                    .arg(reportCode, directory));
}

// Starts with three empty bands, a page header, a detail and a page footer, with heights in
// millimetres; the page setup keeps its defaults.
ReportLayout newLayout(const QString &code, const QString &title)
{
    ReportLayout layout;
    layout.code = code;
    layout.title = title;
    for (const auto &[kind, height] :
         {std::pair{BandKind::PageHeader, 15.0}, std::pair{BandKind::Detail, 10.0},
          std::pair{BandKind::PageFooter, 8.0}}) {
        ReportBand band;
        band.kind = kind;
        band.height = height;
        layout.bands.append(band);
    }
    return layout;
}

QString bandKindTitle(BandKind kind)
{
    switch (kind) {
    case BandKind::Title:
        return QStringLiteral("Título");
    case BandKind::PageHeader:
        return QStringLiteral("Cabeçalho de página");
    case BandKind::Detail:
        return QStringLiteral("Detalhe");
    case BandKind::SubDetail:
        return QStringLiteral("Subdetalhe");
    case BandKind::PageFooter:
        return QStringLiteral("Rodapé de página");
    case BandKind::Summary:
        return QStringLiteral("Sumário");
    case BandKind::NoData:
        return QStringLiteral("Sem dados");
    }
    // Reached only for a value outside the enumeration. With no default case, compilers that warn
    // about unhandled enumerators point here when a kind is added.
    return QString();
}

QString elementKindTitle(ElementKind kind)
{
    switch (kind) {
    case ElementKind::Label:
        return QStringLiteral("Texto");
    case ElementKind::DataField:
        return QStringLiteral("Campo");
    case ElementKind::Memo:
        return QStringLiteral("Memorando");
    case ElementKind::Line:
        return QStringLiteral("Linha");
    case ElementKind::Rectangle:
        return QStringLiteral("Retângulo");
    case ElementKind::Image:
        return QStringLiteral("Imagem");
    case ElementKind::SystemData:
        return QStringLiteral("Dado do sistema");
    case ElementKind::Chart:
        return QStringLiteral("Gráfico");
    }
    return QString();
}

// Numbers the band among those of its kind, counting from the top: in Detail, SubDetail,
// SubDetail, index 2 is "Subdetalhe 2". The number is not stored, so it changes when an earlier
// band of that kind is added or removed. The index must be valid.
QString bandCaption(const ReportLayout &layout, int band)
{
    const BandKind kind = layout.bands.at(band).kind;
    int number = 0;
    for (int b = 0; b <= band; ++b)
        number += layout.bands.at(b).kind == kind ? 1 : 0;
    QString caption = QStringLiteral("%1 %2").arg(bandKindTitle(kind)).arg(number);
    if (kind == BandKind::SubDetail && !layout.bands.at(band).query.isEmpty())
        caption += QStringLiteral(" (%1)").arg(layout.bands.at(band).query);
    return caption;
}

} // namespace ntr
