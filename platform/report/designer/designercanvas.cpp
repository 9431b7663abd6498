/*
 * Draws a report layout as a scrollable, zoomable page and turns mouse, keyboard and drop input
 * into edits of the LayoutDocument. Three coordinate systems meet here: millimetres from the
 * top-left of a band region, document pixels, and viewport pixels, which are document pixels less
 * the scroll offset. layoutStrips computes where each band lies, and hit tests, painting and
 * rulers read those strips, so it must run after each change of layout or zoom. A drag works on
 * preview values and reaches the document on release; the document's changed signal then prunes
 * the selection, lays out the strips and repaints.
 */
#include "platform/report/designer/designercanvas.h"

#include "platform/host/regional.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>

#include <cmath>
#include <utility>

namespace ntr {

namespace {

// Screen scale at zoom 1, taking 96 pixels to the inch: about 3.78 pixels per mm.
constexpr double kScreenPixelsPerMm = 96.0 / 25.4;
// A typographic point is 1/72 inch, about 0.353 mm.
constexpr double kPointMm = 25.4 / 72.0;
// These sizes are in pixels and don't grow with the zoom, so rulers, captions and handles stay
// readable and easy to grab at any scale.
constexpr int kRulerPx = 24;
constexpr int kPageMarginPx = 24;
constexpr int kCaptionPx = 18;
constexpr int kHandlePx = 7;
constexpr int kEdgeGrabPx = 4;
// Arrow-key steps: the fine one applies while Ctrl is held.
constexpr double kFineStepMm = 0.1;
constexpr double kStepMm = 1.0;
// A dropped field of at least this declared size becomes a Memo instead of a single-line
// DataField.
constexpr int kLongTextSize = 256;

const QColor kPageColor(255, 255, 255);
const QColor kDeskColor(0x9a, 0xa3, 0xad);
const QColor kMarginColor(0xf1, 0xf3, 0xf5);
const QColor kCaptionColor(0xdd, 0xe6, 0xf0);
const QColor kCurrentCaptionColor(0xb7, 0xcd, 0xe8);
const QColor kHeaderRegionColor(0xfa, 0xf7, 0xe8);
const QColor kSelectionColor(0x1f, 0x5f, 0xbf);
const QColor kWarningColor(0xc6, 0x28, 0x28);

// Gives placeholder text, since page numbers and print dates have no value while designing. The
// switch has no default, so a compiler can warn when a new kind isn't handled; the final return
// covers values outside the enum.
QString systemDataSample(SystemDataKind kind)
{
    switch (kind) {
    case SystemDataKind::PageNofM:
        return QStringLiteral("Página N de M");
    case SystemDataKind::PageNumber:
        return QStringLiteral("Página N");
    case SystemDataKind::PrintDate:
        return QStringLiteral("dd/mm/aaaa");
    case SystemDataKind::PrintDateTime:
        return QStringLiteral("dd/mm/aaaa hh:mm");
    case SystemDataKind::ReportTitle:
        return QStringLiteral("Título do relatório");
    }
    return QString();
}

// Shows the fixed text and puts field names in brackets: a DataField with text "Peso: " and field
// PESO reads "Peso: [PESO]". A Memo bound to a field shows the field in place of its text. Lines
// and rectangles have no caption.
QString elementCaption(const ReportElement &element)
{
    switch (element.kind) {
    case ElementKind::Label:
        return element.text;
    case ElementKind::DataField:
        return element.text + QStringLiteral("[%1]").arg(element.field);
    case ElementKind::Memo:
        return element.field.isEmpty() ? element.text : QStringLiteral("[%1] ¶").arg(element.field);
    case ElementKind::SystemData:
        return element.text + systemDataSample(element.system);
    case ElementKind::Image:
        return QStringLiteral("Imagem");
    case ElementKind::Chart: {
        QStringList fields;
        for (const ChartSeries &series : element.chart.series)
            fields.append(series.field);
        return QStringLiteral("Gráfico [%1]").arg(fields.join(QStringLiteral(", ")));
    }
    case ElementKind::Line:
    case ElementKind::Rectangle:
        return QString();
    }
    return QString();
}

Qt::Alignment textAlignment(const ReportElement &element)
{
    Qt::Alignment align;
    switch (element.hAlign) {
    case HAlign::Left:
        align = Qt::AlignLeft;
        break;
    case HAlign::Center:
        align = Qt::AlignHCenter;
        break;
    case HAlign::Right:
        align = Qt::AlignRight;
        break;
    }
    switch (element.vAlign) {
    case VAlign::Top:
        align |= Qt::AlignTop;
        break;
    case VAlign::Middle:
        align |= Qt::AlignVCenter;
        break;
    case VAlign::Bottom:
        align |= Qt::AlignBottom;
        break;
    }
    return align;
}

/** The eight handles of a box, clockwise from the top-left corner. */
QList<QPointF> handlePoints(const QRectF &r)
{
    // The position in this list is the handle number used by the functions below: 0 top-left, 1
    // top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left, 7 left. Changing the
    // order means changing all of them.
    return {r.topLeft(),     QPointF(r.center().x(), r.top()),
            r.topRight(),    QPointF(r.right(), r.center().y()),
            r.bottomRight(), QPointF(r.center().x(), r.bottom()),
            r.bottomLeft(),  QPointF(r.left(), r.center().y())};
}

// A corner handle satisfies two of these four tests and a side handle one. Handle 0 moves the left
// and the top edge, handle 3 just the right one.
bool movesLeft(int handle)
{
    return handle == 0 || handle == 6 || handle == 7;
}
bool movesRight(int handle)
{
    return handle >= 2 && handle <= 4;
}
bool movesTop(int handle)
{
    return handle <= 2;
}
bool movesBottom(int handle)
{
    return handle >= 4 && handle <= 6;
}

Qt::CursorShape handleCursor(int handle)
{
    switch (handle) {
    case 0:
    case 4:
        return Qt::SizeFDiagCursor;
    case 2:
    case 6:
        return Qt::SizeBDiagCursor;
    case 1:
    case 5:
        return Qt::SizeVerCursor;
    // Handles 3 and 7, the middles of the right and left sides.
    default:
        return Qt::SizeHorCursor;
    }
}

} // namespace

DesignerCanvas::DesignerCanvas(LayoutDocument *document, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_document(document)
{
    setFocusPolicy(Qt::StrongFocus);
    // Drops and mouse moves arrive at the viewport, so these are set there and not on the scroll
    // area. Tracking delivers moves with no button pressed, which the hover cursors in
    // mouseMoveEvent need.
    viewport()->setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    // paintEvent fills the whole viewport itself, so a background fill before it would be wasted.
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Página do relatório"));
    connect(m_document, &LayoutDocument::changed, this, [this] {
        // Pruning comes first because an edit or removal can leave references to elements that are
        // gone, and painting looks up each selected element in the document.
        pruneSelection();
        layoutStrips();
        viewport()->update();
    });
    // The strips must match the bands before the first paint or hit test, which index both lists
    // with the same number.
    layoutStrips();
}

void DesignerCanvas::setFields(const FieldDefs &fields)
{
    m_fields = fields;
    viewport()->update();
}

void DesignerCanvas::setZoom(double zoom)
{
    // Zoom is held between a quarter and four times. Returning early when the result is unchanged
    // means further wheel steps at a limit cause no layout and no signal.
    zoom = std::clamp(zoom, 0.25, 4.0);
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    layoutStrips();
    viewport()->update();
    emit zoomChanged(m_zoom);
}

void DesignerCanvas::setGridVisible(bool visible)
{
    m_gridVisible = visible;
    viewport()->update();
}

void DesignerCanvas::setSnapToGrid(bool snap)
{
    m_snap = snap;
}

// An empty kind ends placement. The signal placementFinished isn't sent from here; the mouse and
// key handlers that end a placement emit it themselves.
void DesignerCanvas::setPlacement(std::optional<ElementKind> kind)
{
    m_placement = kind;
    viewport()->setCursor(kind ? Qt::CrossCursor : Qt::ArrowCursor);
}

// Invalid references are dropped before the first one decides the current band. An empty selection
// leaves the current band as it was. Order matters: the first element is the anchor of a move and
// is painted with filled handles.
void DesignerCanvas::setSelection(const ElementRefs &refs)
{
    m_selection = refs;
    pruneSelection();
    if (!m_selection.isEmpty())
        m_currentBand = m_selection.first().band;
    viewport()->update();
    emit selectionChanged();
}

void DesignerCanvas::selectAll()
{
    ElementRefs refs;
    const ReportLayout &layout = m_document->layout();
    for (int b = 0; b < layout.bands.size(); ++b) {
        for (int i = 0; i < layout.bands.at(b).headerElements.size(); ++i)
            refs.append({b, i, true});
        for (int i = 0; i < layout.bands.at(b).elements.size(); ++i)
            refs.append({b, i, false});
    }
    setSelection(refs);
}

// Choosing a band drops the element selection, so the two don't compete for what is being edited.
void DesignerCanvas::setCurrentBand(int band)
{
    m_currentBand = band;
    m_selection.clear();
    viewport()->update();
    emit selectionChanged();
}

// Keeps the selection and the current band within the document as it now stands; a current band of
// -1 means none. The signal is sent only when an element was actually removed, so ordinary edits
// don't announce a new selection.
void DesignerCanvas::pruneSelection()
{
    const qsizetype before = m_selection.size();
    m_selection.removeIf([this](const ElementRef &ref) { return !m_document->isValid(ref); });
    if (m_currentBand >= m_document->layout().bands.size())
        m_currentBand = -1;
    if (m_selection.size() != before)
        emit selectionChanged();
}

double DesignerCanvas::pixelsPerMm() const
{
    return kScreenPixelsPerMm * m_zoom;
}

// The scroll position in pixels, which is the distance between viewport and document coordinates.
QPointF DesignerCanvas::offset() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPointF DesignerCanvas::toDocument(QPointF viewportPoint) const
{
    return viewportPoint + offset();
}

// Stacks the bands from the top margin down: a caption, the header region for a SubDetail band,
// then the body. At zoom 1 a 20 mm band without a header takes 18 pixels of caption, 75.6 of body
// and 1 of gap, so the next one starts 94.6 pixels lower. Bands of other kinds keep an empty
// header rectangle, which later code tests with isEmpty.
void DesignerCanvas::layoutStrips()
{
    const ReportLayout &layout = m_document->layout();
    const double s = pixelsPerMm();
    const QRectF content = layout.page.contentRectMm();
    const double left = kRulerPx + kPageMarginPx + content.left() * s;
    double y = kRulerPx + kPageMarginPx + content.top() * s;
    m_strips.clear();
    for (const ReportBand &band : layout.bands) {
        BandStrip strip;
        strip.caption = QRectF(left, y, content.width() * s, kCaptionPx);
        y += kCaptionPx;
        if (band.kind == BandKind::SubDetail) {
            strip.header = QRectF(left, y, content.width() * s, band.headerHeight * s);
            y += band.headerHeight * s;
        }
        strip.body = QRectF(left, y, content.width() * s, band.height * s);
        y += band.height * s + 1;
        m_strips.append(strip);
    }
    const QSizeF page = layout.page.pageSizeMm() * s;
    // The page is at least as tall as the paper but stretches when the stacked bands, which carry
    // extra caption pixels, need more room.
    const double pageBottom
        = std::max(y + layout.page.marginBottom * s, kRulerPx + kPageMarginPx + page.height());
    m_documentSize
        = QSizeF(kRulerPx + 2 * kPageMarginPx + page.width(), pageBottom + kPageMarginPx);
    updateScrollBars();
}

void DesignerCanvas::updateScrollBars()
{
    const QSize view = viewport()->size();
    // The range is the part of the document that doesn't fit in the view, and zero when all of it
    // fits.
    horizontalScrollBar()->setRange(0, std::max(0, int(m_documentSize.width()) - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, int(m_documentSize.height()) - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

void DesignerCanvas::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The ranges depend on the viewport size, so a resize changes them even though the strips stay
    // the same.
    updateScrollBars();
}

void DesignerCanvas::scrollContentsBy(int, int)
{
    // The rulers are painted in the same viewport but don't move with the page, so everything is
    // repainted instead of shifting the existing pixels.
    viewport()->update();
}

// The band must be a valid index into the strips; there is no range check here.
QRectF DesignerCanvas::regionRect(int band, bool header) const
{
    const BandStrip &strip = m_strips.at(band);
    return header ? strip.header : strip.body;
}

// During a move or resize, selected elements report their preview geometry, matched by position in
// the selection. Painting and handle tests therefore follow the mouse while the document still
// holds the old values. An element without a preview entry falls back to the document.
QRectF DesignerCanvas::geometryOf(const ElementRef &ref) const
{
    if (m_drag == Drag::Move || m_drag == Drag::Resize) {
        const qsizetype i = m_selection.indexOf(ref);
        if (i >= 0 && i < m_dragGeometries.size())
            return m_dragGeometries.at(i);
    }
    return m_document->element(ref).geometry;
}

// Converts millimetres within a region to document pixels. The geometry is a parameter so that
// callers can pass either the stored or the preview one.
QRectF DesignerCanvas::elementDocRect(const ElementRef &ref, const QRectF &geometry) const
{
    const double s = pixelsPerMm();
    const QPointF origin = regionRect(ref.band, ref.header).topLeft();
    return QRectF(origin + geometry.topLeft() * s, geometry.size() * s);
}

QRect DesignerCanvas::elementRect(const ElementRef &ref) const
{
    return elementDocRect(ref, geometryOf(ref)).translated(-offset()).toAlignedRect();
}

QRect DesignerCanvas::bandRect(int band) const
{
    return m_strips.at(band).body.translated(-offset()).toAlignedRect();
}

// Finds the band region under a point, with the position in mm from that region's top-left corner.
// Returns nothing for the desk, the page margins and the gap between bands.
std::optional<DesignerCanvas::Hit> DesignerCanvas::hitRegion(QPointF docPoint) const
{
    const double s = pixelsPerMm();
    for (int b = 0; b < m_strips.size(); ++b) {
        const BandStrip &strip = m_strips.at(b);
        for (const bool header : {true, false}) {
            const QRectF region = header ? strip.header : strip.body;
            // Regions without area are skipped. A band of zero height can still be reached through
            // its caption.
            if (!region.isEmpty() && region.contains(docPoint))
                return Hit{b, header, (docPoint - region.topLeft()) / s};
        }
        if (strip.caption.contains(docPoint))
            return Hit{b, false, QPointF(0, 0)};
    }
    return std::nullopt;
}

std::optional<ElementRef> DesignerCanvas::elementAt(QPointF docPoint) const
{
    const ReportLayout &layout = m_document->layout();
    for (int b = 0; b < layout.bands.size(); ++b) {
        for (const bool header : {true, false}) {
            const QList<ReportElement> &list
                = header ? layout.bands.at(b).headerElements : layout.bands.at(b).elements;
            // Elements are painted in list order, so searching backwards picks the one drawn on
            // top.
            for (int i = int(list.size()) - 1; i >= 0; --i) {
                const ElementRef ref{b, i, header};
                // Lines have no area: a few pixels around them still pick them.
                const QRectF r
                    = elementDocRect(ref, list.at(i).geometry)
                          .adjusted(-kEdgeGrabPx, -kEdgeGrabPx, kEdgeGrabPx, kEdgeGrabPx);
                if (r.contains(docPoint))
                    return ref;
            }
        }
    }
    return std::nullopt;
}

// Tests squares around the handles of each selected element, in selection order, and returns the
// first match. The result names just the handle, not its element, because a resize applies the
// same edge movement to the whole selection.
std::optional<int> DesignerCanvas::handleAt(QPointF docPoint) const
{
    for (const ElementRef &ref : m_selection) {
        const QList<QPointF> points = handlePoints(elementDocRect(ref, geometryOf(ref)));
        for (int h = 0; h < points.size(); ++h) {
            if (QRectF(points.at(h) - QPointF(kHandlePx, kHandlePx) / 2.0,
                       QSizeF(kHandlePx, kHandlePx))
                    .contains(docPoint))
                return h;
        }
    }
    return std::nullopt;
}

// Finds the band whose lower edge lies within the grab distance of the point, or -1. The point
// must also be within the body's width, so the desk beside the page doesn't count.
int DesignerCanvas::bandEdgeAt(QPointF docPoint) const
{
    for (int b = 0; b < m_strips.size(); ++b) {
        const QRectF body = m_strips.at(b).body;
        if (docPoint.x() >= body.left() && docPoint.x() <= body.right()
            && std::abs(docPoint.y() - body.bottom()) <= kEdgeGrabPx)
            return b;
    }
    return -1;
}

// Without grid snapping, values are still rounded to a tenth of a millimetre, so 12.34 becomes
// 12.3 and pixel positions don't leave long fractions in the layout.
double DesignerCanvas::snap(double mm) const
{
    return m_snap ? std::round(mm / kGridMm) * kGridMm : std::round(mm * 10) / 10;
}

// Starts from the geometries stored at the press and the total distance moved, not from the
// previous preview, so rounding doesn't add up over many mouse moves. The distance is divided by
// the scale to get mm.
QList<QRectF> DesignerCanvas::draggedGeometries(QPointF docPoint) const
{
    const QPointF delta = (docPoint - m_dragStart) / pixelsPerMm();
    QList<QRectF> geometries = m_dragStartGeometries;
    if (geometries.isEmpty())
        return geometries;
    if (m_drag == Drag::Move) {
        // The first element lands on the grid; the others keep their distance to it.
        const QRectF &anchor = geometries.first();
        // The anchor is kept from going below zero. With it at x = 5 and a drag of -8 mm, the
        // target -3 becomes 0, so every dragged element shifts by -5.
        const QPointF moved(std::max(0.0, snap(anchor.x() + delta.x())) - anchor.x(),
                            std::max(0.0, snap(anchor.y() + delta.y())) - anchor.y());
        for (QRectF &g : geometries)
            g.translate(moved);
        return geometries;
    }
    // Each edge is limited by the opposite one, so a box can shrink to nothing but not turn inside
    // out. The tests are independent, which lets a corner handle move two edges.
    for (QRectF &g : geometries) {
        if (movesLeft(m_dragHandle))
            g.setLeft(std::min(snap(g.left() + delta.x()), g.right()));
        if (movesRight(m_dragHandle))
            g.setRight(std::max(snap(g.right() + delta.x()), g.left()));
        if (movesTop(m_dragHandle))
            g.setTop(std::min(snap(g.top() + delta.y()), g.bottom()));
        if (movesBottom(m_dragHandle))
            g.setBottom(std::max(snap(g.bottom() + delta.y()), g.top()));
    }
    return geometries;
}

ReportElement DesignerCanvas::defaultElement(ElementKind kind, QPointF pointMm)
{
    ReportElement element;
    element.kind = kind;
    // The size in mm for kinds that set none below, DataField and SystemData.
    QSizeF size(40, 5);
    switch (kind) {
    case ElementKind::Label:
        element.text = QStringLiteral("Texto");
        size = QSizeF(30, 5);
        break;
    case ElementKind::Memo:
        size = QSizeF(100, 10);
        break;
    case ElementKind::Line:
        // No height makes the line horizontal, since a line is drawn from the top-left to the
        // bottom-right corner of its box.
        size = QSizeF(50, 0);
        break;
    case ElementKind::Rectangle:
        size = QSizeF(40, 20);
        break;
    case ElementKind::Image:
        size = QSizeF(30, 30);
        break;
    case ElementKind::Chart:
        size = QSizeF(120, 50);
        break;
    case ElementKind::DataField:
    case ElementKind::SystemData:
        break;
    }
    element.geometry = QRectF(pointMm, size);
    return element;
}

// Replaces the element's position with the snapped point and keeps its size, then selects what was
// added so it can be adjusted at once.
void DesignerCanvas::placeElement(const Hit &hit, ReportElement element)
{
    element.geometry.moveTopLeft(QPointF(snap(hit.pointMm.x()), snap(hit.pointMm.y())));
    setSelection(m_document->addElements(hit.band, hit.header, {element}));
}

// Decides what the press starts, in order of priority: placing an element, resizing by a handle,
// dragging a band edge, selecting or moving an element, and finally a rubber band. Positions are
// kept in document pixels.
void DesignerCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPointF p = toDocument(event->position());
    const bool ctrl = event->modifiers() & Qt::ControlModifier;

    if (m_placement) {
        if (const auto hit = hitRegion(p))
            placeElement(*hit, defaultElement(*m_placement, hit->pointMm));
        // One click ends placement even when it misses every band, in which case nothing is added.
        setPlacement(std::nullopt);
        emit placementFinished();
        return;
    }
    m_dragStart = p;
    // Handles come before elements because they overlap the boxes they belong to. With Ctrl held
    // they are passed over, so the click can toggle the element below instead.
    if (const auto handle = handleAt(p); handle && !ctrl) {
        m_drag = Drag::Resize;
        // An element lying on the band's edge wins over the edge, so it can still be picked there.
        m_dragHandle = *handle;
    } else if (const int band = bandEdgeAt(p); band >= 0 && !elementAt(p)) {
        m_drag = Drag::BandHeight;
        m_dragBand = band;
        // Starting from the present height means a release without any movement commits the same
        // value.
        m_dragBandHeight = m_document->layout().bands.at(band).height;
        setCurrentBand(band);
        return;
    } else if (const auto ref = elementAt(p)) {
        ElementRefs selection = m_selection;
        if (ctrl) {
            if (selection.contains(*ref))
                selection.removeAll(*ref);
            else
                selection.append(*ref);
        } else if (!selection.contains(*ref)) {
            selection = {*ref};
        }
        setSelection(selection);
        // If Ctrl has just taken the element out of the selection, there is nothing under the
        // mouse to move.
        m_drag = selection.contains(*ref) ? Drag::Move : Drag::None;
    } else {
        // Ctrl keeps the present selection so that the rubber band adds to it on release.
        if (!ctrl)
            m_selection.clear();
        if (const auto hit = hitRegion(p))
            m_currentBand = hit->band;
        emit selectionChanged();
        m_drag = Drag::RubberBand;
        m_rubberBand = QRectF(p, p);
        viewport()->update();
        return;
    }
    // Reached by moves and resizes and by a click that deselected an element; the band edge and
    // rubber band returned above. Both lists follow the order of the selection, and geometryOf and
    // mouseReleaseEvent rely on that pairing.
    m_dragStartGeometries.clear();
    for (const ElementRef &ref : m_selection)
        m_dragStartGeometries.append(m_document->element(ref).geometry);
    m_dragGeometries = m_dragStartGeometries;
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = toDocument(event->position());
    switch (m_drag) {
    case Drag::None:
        // The hover checks use the same order as the press, so the cursor shows what a plain click
        // would start.
        if (const auto handle = handleAt(p))
            viewport()->setCursor(handleCursor(*handle));
        else if (bandEdgeAt(p) >= 0 && !elementAt(p))
            viewport()->setCursor(Qt::SplitVCursor);
        else
            viewport()->setCursor(m_placement ? Qt::CrossCursor : Qt::ArrowCursor);
        return;
    case Drag::Move:
    case Drag::Resize:
        m_dragGeometries = draggedGeometries(p);
        break;
    case Drag::BandHeight:
        // The document keeps the old height until release, so adding the total distance to it is
        // correct on each move. At zoom 1, dragging a 20 mm band down by 37.8 pixels adds 10 mm
        // and gives 30. The height stops at zero.
        m_dragBandHeight = std::max(0.0, snap(m_document->layout().bands.at(m_dragBand).height
                                              + (p.y() - m_dragStart.y()) / pixelsPerMm()));
        break;
    case Drag::RubberBand:
        // Normalizing gives a positive size when the mouse goes up or left of the starting point.
        m_rubberBand = QRectF(m_dragStart, p).normalized();
        break;
    }
    viewport()->update();
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The drag state is cleared before the document is changed, so that handlers run by that
    // change see the stored geometry and not the preview.
    const Drag drag = std::exchange(m_drag, Drag::None);
    switch (drag) {
    case Drag::None:
        break;
    case Drag::Move:
    case Drag::Resize:
        m_document->setGeometries(m_selection, m_dragGeometries);
        break;
    case Drag::BandHeight:
        m_document->setBandHeight(m_dragBand, m_dragBandHeight);
        break;
    case Drag::RubberBand: {
        ElementRefs selection = m_selection;
        const ReportLayout &layout = m_document->layout();
        for (int b = 0; b < layout.bands.size(); ++b) {
            for (const bool header : {true, false}) {
                const QList<ReportElement> &list
                    = header ? layout.bands.at(b).headerElements : layout.bands.at(b).elements;
                for (int i = 0; i < list.size(); ++i) {
                    const ElementRef ref{b, i, header};
                    // A line has zero width or height, and a rectangle without area intersects
                    // nothing; the extra pixel makes it selectable. For the same reason a click
                    // without movement, whose rubber band is empty, selects nothing.
                    if (m_rubberBand.intersects(
                            elementDocRect(ref, list.at(i).geometry).adjusted(0, 0, 1, 1))
                        && !selection.contains(ref))
                        selection.append(ref);
                }
            }
        }
        m_rubberBand = QRectF();
        // When nothing is selected the press has already announced it, so no second signal is
        // needed.
        if (!selection.isEmpty())
            setSelection(selection);
        break;
    }
    }
    viewport()->update();
}

// Arrows move the selection and Shift with an arrow resizes it, where right and down enlarge.
// Shift+Right adds 1 mm to the width, and with Ctrl as well 0.1 mm.
void DesignerCanvas::keyPressEvent(QKeyEvent *event)
{
    const bool fine = event->modifiers() & Qt::ControlModifier;
    const bool resize = event->modifiers() & Qt::ShiftModifier;
    const double step = fine ? kFineStepMm : kStepMm;
    QPointF delta;
    switch (event->key()) {
    case Qt::Key_Left:
        delta = QPointF(-step, 0);
        break;
    case Qt::Key_Right:
        delta = QPointF(step, 0);
        break;
    case Qt::Key_Up:
        delta = QPointF(0, -step);
        break;
    case Qt::Key_Down:
        delta = QPointF(0, step);
        break;
    case Qt::Key_Escape:
        // Escape first cancels a pending placement and keeps the selection; without one it clears
        // the selection.
        if (m_placement) {
            setPlacement(std::nullopt);
            emit placementFinished();
        } else {
            setSelection({});
        }
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // With nothing selected, the arrows go to the base class, which scrolls the page.
    if (m_selection.isEmpty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (resize)
        m_document->resizeElements(m_selection, QSizeF(delta.x(), delta.y()));
    else
        m_document->moveElements(m_selection, delta);
}

void DesignerCanvas::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // The two factors are reciprocal, so one notch up and one down returns to the same zoom: 1
        // to 1.25 and back to 1.
        setZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.25 : 0.8));
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void DesignerCanvas::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(kFieldMimeType)))
        event->acceptProposedAction();
}

void DesignerCanvas::dragMoveEvent(QDragMoveEvent *event)
{
    // The data format isn't checked again, since moves are delivered only after dragEnterEvent
    // accepted the drag. This decides just whether the place can take a drop.
    if (hitRegion(toDocument(event->position())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DesignerCanvas::dropEvent(QDropEvent *event)
{
    const auto hit = hitRegion(toDocument(event->position()));
    if (!hit)
        return;
    const QString name
        = QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(kFieldMimeType)));
    // Stays false when the name isn't in the field list, so an unknown field becomes a DataField.
    // A field of size 255 does too, while 256 or a Blob gives a Memo.
    bool longText = false;
    for (const FieldDef &field : m_fields) {
        if (field.name.compare(name, Qt::CaseInsensitive) == 0)
            longText = field.type == FieldType::Blob || field.size >= kLongTextSize;
    }
    ReportElement element
        = defaultElement(longText ? ElementKind::Memo : ElementKind::DataField, hit->pointMm);
    element.field = name;
    placeElement(*hit, element);
    event->acceptProposedAction();
    // Takes the keyboard focus from the widget the drag came from, so the arrow keys act on the
    // new element.
    setFocus(Qt::OtherFocusReason);
}

// Paints from back to front: desk, page, then each band with its elements, and after them the
// selection and rubber band so that no element covers them. The rulers come last, over whatever
// has scrolled beneath them.
void DesignerCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), kDeskColor);
    // From here on everything is drawn in document pixels, until the transform is reset for the
    // rulers.
    painter.translate(-offset());

    const ReportLayout &layout = m_document->layout();
    const double s = pixelsPerMm();
    const QPointF pageTopLeft(kRulerPx + kPageMarginPx, kRulerPx + kPageMarginPx);
    // The height is taken back from the document size, so the drawn page includes the stretch that
    // layoutStrips gave it.
    const QRectF page(pageTopLeft,
                      QSizeF(layout.page.pageSizeMm().width() * s,
                             m_documentSize.height() - kPageMarginPx - pageTopLeft.y()));
    painter.fillRect(page.translated(3, 3), QColor(0, 0, 0, 60));
    painter.fillRect(page, kMarginColor);
    const QRectF content(page.left() + layout.page.marginLeft * s,
                         page.top() + layout.page.marginTop * s,
                         layout.page.contentRectMm().width() * s,
                         page.height() - (layout.page.marginTop + layout.page.marginBottom) * s);
    painter.fillRect(content, kPageColor);
    painter.setPen(QPen(QColor(0xb0, 0xb8, 0xc0), 0, Qt::DashLine));
    painter.drawRect(content);

    QSet<QPair<int, int>> unknown;
    QSet<int> unknownBands;
    for (const UnknownFieldUse &use : unknownFieldUses(layout, m_fields)) {
        // A use with a negative index belongs to the band itself and not to an element, so it
        // colours the band's caption.
        if (use.ref.index < 0)
            unknownBands.insert(use.ref.band);
        else
            unknown.insert({use.ref.band, use.ref.index});
    }
    // Without a field list there is nothing to compare with, so no field is marked as unknown.
    const bool checkFields = !m_fields.isEmpty();

    QFont captionFont = font();
    captionFont.setPointSizeF(8);
    for (int b = 0; b < layout.bands.size(); ++b) {
        const BandStrip &strip = m_strips.at(b);
        const ReportBand &band = layout.bands.at(b);
        painter.fillRect(strip.caption, b == m_currentBand ? kCurrentCaptionColor : kCaptionColor);
        painter.setPen(checkFields && unknownBands.contains(b) ? kWarningColor
                                                               : QColor(0x33, 0x44, 0x55));
        painter.setFont(captionFont);
        QString caption = bandCaption(layout, b);
        if (!band.printWhen.isAlways())
            caption += QStringLiteral("  — imprime se %1 %2")
                           .arg(band.printWhen.field,
                                band.printWhen.when == PrintCondition::When::NotEmpty
                                    ? QStringLiteral("não vazio")
                                    : QStringLiteral("vazio"));
        painter.drawText(strip.caption.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         caption);
        // While its edge is being dragged, a band shows the height it would get on release.
        painter.drawText(
            strip.caption.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("%1 mm").arg(regionalLocale().toString(
                b == m_dragBand && m_drag == Drag::BandHeight ? m_dragBandHeight : band.height, 'f',
                1)));
        if (!strip.header.isEmpty()) {
            painter.fillRect(strip.header, kHeaderRegionColor);
            paintGrid(painter, strip.header);
        }
        // Just the dragged band is drawn with its new height. The strips aren't laid out again
        // until the document changes, so the bands below stay in place during the drag.
        QRectF body = strip.body;
        if (m_drag == Drag::BandHeight && b == m_dragBand)
            body.setHeight(m_dragBandHeight * s);
        paintGrid(painter, body);
        painter.setPen(QPen(QColor(0x8f, 0xa4, 0xbb), 0, Qt::DotLine));
        painter.drawLine(body.bottomLeft(), body.bottomRight());

        // Later elements cover earlier ones, the order that elementAt searches in reverse.
        for (const bool header : {true, false}) {
            const QList<ReportElement> &list = header ? band.headerElements : band.elements;
            for (int i = 0; i < list.size(); ++i) {
                const ElementRef ref{b, i, header};
                paintElement(painter, ref, list.at(i), elementDocRect(ref, geometryOf(ref)),
                             checkFields && !header && unknown.contains({b, i}));
            }
        }
    }

    // Without antialiasing the thin selection frames and small handles stay sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int n = 0; n < m_selection.size(); ++n) {
        const QRectF r = elementDocRect(m_selection.at(n), geometryOf(m_selection.at(n)));
        painter.setPen(QPen(kSelectionColor, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        painter.setPen(QPen(kSelectionColor, 1));
        // Filled handles mark the first element, the one that a move aligns to the grid; the
        // others get white ones.
        painter.setBrush(n == 0 ? QBrush(kSelectionColor) : QBrush(Qt::white));
        for (const QPointF &h : handlePoints(r))
            painter.drawRect(QRectF(h - QPointF(kHandlePx, kHandlePx) / 2.0,
                                    QSizeF(kHandlePx - 1, kHandlePx - 1)));
    }
    if (m_drag == Drag::RubberBand && !m_rubberBand.isEmpty()) {
        painter.setPen(QPen(kSelectionColor, 1, Qt::DashLine));
        painter.setBrush(QColor(0x1f, 0x5f, 0xbf, 30));
        painter.drawRect(m_rubberBand);
    }
    // The rulers are fixed to the viewport, so the scroll translation must be gone before they are
    // drawn.
    painter.resetTransform();
    paintRulers(painter);
}

void DesignerCanvas::paintGrid(QPainter &painter, const QRectF &region) const
{
    // Below five pixels between dots the grid would turn into a grey surface, so it isn't drawn.
    // The dots start at the region's top-left corner, the origin of element positions, and so fall
    // on the points that snap rounds to.
    const double step = kGridMm * pixelsPerMm();
    if (!m_gridVisible || step < 5)
        return;
    painter.setPen(QPen(QColor(0xc8, 0xd0, 0xd8), 1));
    QList<QPointF> dots;
    for (double y = region.top(); y <= region.bottom(); y += step) {
        for (double x = region.left(); x <= region.right(); x += step)
            dots.append(QPointF(x, y));
    }
    painter.drawPoints(dots.constData(), int(dots.size()));
}

// Draws one element in the given rectangle, which may be a preview. Painter state is saved and
// restored, so pens, fonts and clipping don't reach the next element.
void DesignerCanvas::paintElement(QPainter &painter,
                                  const ElementRef &,
                                  const ReportElement &element,
                                  const QRectF &rect,
                                  bool unknownField) const
{
    const double s = pixelsPerMm();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Widths scale with the zoom but keep at least one pixel: 0.2 mm is 0.76 pixels at zoom 1 and
    // would otherwise look faint.
    const auto pen = [&](double widthMm, const QColor &color) {
        return QPen(color, std::max(1.0, widthMm * s));
    };
    switch (element.kind) {
    case ElementKind::Line:
        painter.setPen(pen(element.lineWidth, element.color));
        painter.drawLine(rect.topLeft(), rect.bottomRight());
        break;
    case ElementKind::Rectangle:
        if (element.background.isValid())
            painter.fillRect(rect, element.background);
        // A rectangle without a line gets a dotted grey outline, so it can still be seen in the
        // designer.
        painter.setPen(element.lineWidth > 0 ? pen(element.lineWidth, element.color)
                                             : QPen(QColor(0xa0, 0xa0, 0xa0), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect);
        break;
    case ElementKind::Image: {
        // The picture is stored as base64 text and decoded at each paint. Empty or unreadable data
        // leaves the image null, and a crossed box is drawn instead.
        QImage image;
        if (!element.imageData.isEmpty())
            image.loadFromData(QByteArray::fromBase64(element.imageData.toLatin1()));
        if (!image.isNull()) {
            painter.drawImage(rect, image);
        } else {
            painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DashLine));
            painter.drawRect(rect);
            painter.drawLine(rect.topLeft(), rect.bottomRight());
            painter.drawLine(rect.topRight(), rect.bottomLeft());
        }
        break;
    }
    case ElementKind::Chart: {
        // A sketch of axes and a curve: the real chart needs the records, the preview has them.
        painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DashLine));
        painter.drawRect(rect);
        const QRectF plot = rect.adjusted(rect.width() * 0.1, rect.height() * 0.2,
                                          -rect.width() * 0.05, -rect.height() * 0.15);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(plot.bottomLeft(), plot.topLeft());
        painter.drawLine(plot.bottomLeft(), plot.bottomRight());
        const QColor color = element.chart.series.isEmpty() ? QColor(Qt::darkBlue)
                                                            : element.chart.series.first().color;
        painter.setPen(QPen(color, 2));
        const QPointF points[]
            = {{plot.left() + plot.width() * 0.05, plot.bottom() - plot.height() * 0.3},
               {plot.left() + plot.width() * 0.35, plot.bottom() - plot.height() * 0.6},
               {plot.left() + plot.width() * 0.65, plot.bottom() - plot.height() * 0.45},
               {plot.left() + plot.width() * 0.95, plot.bottom() - plot.height() * 0.8}};
        painter.drawPolyline(points, 4);
        painter.setPen(QColor(0x0b, 0x4f, 0x8a));
        painter.drawText(rect.adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignTop,
                         elementCaption(element));
        break;
    }
    // Label, DataField, Memo and SystemData, the kinds that show text.
    default: {
        if (element.background.isValid())
            painter.fillRect(rect, element.background);
        painter.setPen(QPen(QColor(0xc0, 0xc8, 0xd0), 1, Qt::DotLine));
        painter.drawRect(rect);
        QFont font(element.font.family);
        // Converts points to screen pixels: 10 pt at zoom 1 is 10 × 0.353 × 3.78, about 13. At
        // least 1 is passed because Qt rejects a pixel size of zero.
        font.setPixelSize(std::max(1, int(std::lround(element.font.pointSize * kPointMm * s))));
        font.setBold(element.font.bold);
        font.setItalic(element.font.italic);
        painter.setFont(font);
        const bool field
            = element.kind == ElementKind::DataField || element.kind == ElementKind::Memo;
        painter.setPen(field ? QColor(0x0b, 0x4f, 0x8a) : element.color);
        // Long captions are cut at the box, with a pixel to spare, so they don't run over
        // neighbouring elements.
        painter.setClipRect(rect.adjusted(-1, -1, 1, 1));
        int flags = int(textAlignment(element));
        if (element.kind == ElementKind::Memo)
            flags |= Qt::TextWordWrap;
        painter.drawText(rect, flags, elementCaption(element));
        // Clipping ends here so that a thick frame, which is drawn centred on the edges, isn't cut
        // off.
        painter.setClipping(false);
        break;
    }
    }
    // The frame applies to every kind and is drawn after the contents, so a background doesn't
    // hide it.
    if (element.frame.any()) {
        painter.setPen(pen(element.frame.width, element.frame.color));
        if (element.frame.left)
            painter.drawLine(rect.topLeft(), rect.bottomLeft());
        if (element.frame.top)
            painter.drawLine(rect.topLeft(), rect.topRight());
        if (element.frame.right)
            painter.drawLine(rect.topRight(), rect.bottomRight());
        if (element.frame.bottom)
            painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    }
    // Drawn last so that the tint and the corner mark stay visible over the element.
    if (unknownField) {
        painter.setPen(QPen(kWarningColor, 1.5));
        painter.setBrush(QColor(0xc6, 0x28, 0x28, 40));
        painter.drawRect(rect);
        QPainterPath mark;
        mark.moveTo(rect.topRight());
        mark.lineTo(rect.topRight() + QPointF(-8, 0));
        mark.lineTo(rect.topRight() + QPointF(0, 8));
        mark.closeSubpath();
        painter.fillPath(mark, kWarningColor);
    }
    painter.restore();
}

// Draws in viewport pixels over the finished page. Only the origins of the scales take the scroll
// offset into account.
void DesignerCanvas::paintRulers(QPainter &painter) const
{
    const double s = pixelsPerMm();
    const QPointF off = offset();
    const QRect view = viewport()->rect();
    const QColor rulerColor(0xf4, 0xf4, 0xf0);
    painter.fillRect(QRect(0, 0, view.width(), kRulerPx), rulerColor);
    painter.fillRect(QRect(0, 0, kRulerPx, view.height()), rulerColor);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawLine(0, kRulerPx, view.width(), kRulerPx);
    painter.drawLine(kRulerPx, 0, kRulerPx, view.height());
    QFont small = font();
    small.setPixelSize(9);
    painter.setFont(small);

    // Below 2.5 pixels per mm, a zoom of about 0.66, numbers at every 10 mm would crowd, so every
    // second one is written and the millimetre ticks are left out.
    const int labelEvery = s < 2.5 ? 20 : 10;
    const auto ticks = [&](double originPx, double lengthMm, bool horizontal) {
        // Draws whole millimetres up to the length, so 12.7 mm ends at tick 12. Centimetres get
        // the longest ticks and fives the middle ones.
        for (int mm = 0; mm <= int(lengthMm); ++mm) {
            const double at = originPx + mm * s;
            const int size = mm % 10 == 0 ? 10 : (mm % 5 == 0 ? 6 : 3);
            if (s < 2.5 && size == 3)
                continue;
            if (horizontal) {
                // Ticks that have scrolled under the corner or out of the view are skipped.
                if (at < kRulerPx || at > view.width())
                    continue;
                painter.drawLine(QPointF(at, kRulerPx), QPointF(at, kRulerPx - size));
                if (mm % labelEvery == 0)
                    painter.drawText(QPointF(at + 2, 10), QString::number(mm));
            } else {
                if (at < kRulerPx || at > view.height())
                    continue;
                painter.drawLine(QPointF(kRulerPx, at), QPointF(kRulerPx - size, at));
                // Zero is not written on the vertical ruler, where each band starts its own scale.
                if (mm % labelEvery == 0 && mm > 0)
                    painter.drawText(QPointF(2, at - 2), QString::number(mm));
            }
        }
    };
    const ReportLayout &layout = m_document->layout();
    ticks(kRulerPx + kPageMarginPx + layout.page.marginLeft * s - off.x(),
          layout.page.contentRectMm().width(), true);
    // Each band measures from its own top, as element positions do.
    for (int b = 0; b < m_strips.size(); ++b) {
        const BandStrip &strip = m_strips.at(b);
        if (!strip.header.isEmpty())
            ticks(strip.header.top() - off.y(), layout.bands.at(b).headerHeight, false);
        ticks(strip.body.top() - off.y(), layout.bands.at(b).height, false);
    }
    // The corner is painted last, covering labels that reach into it from either ruler.
    painter.fillRect(QRect(0, 0, kRulerPx, kRulerPx), rulerColor);
    painter.drawText(QRect(0, 0, kRulerPx, kRulerPx), Qt::AlignCenter, QStringLiteral("mm"));
}

} // namespace ntr
