#pragma once

#include "platform/data/fielddef.h"
#include "platform/ntrplatform_export.h"
#include "platform/report/designer/layoutdocument.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QRectF>

#include <optional>

namespace ntr {

/** The mime type of a field dragged from the field list: the field's name in UTF-8. */
inline constexpr char kFieldMimeType[] = "application/x-ntr-report-field";

/**
 * The page being designed, drawn to scale: margins, each band as a strip under its caption
 * (a sub-detail's column headings above its body), the elements as boxes with their text or
 * field name, rulers in millimetres, a grid. Elements are selected by click, Ctrl+click and
 * rubber band; moved and resized with the mouse (handles) and the arrow keys (Shift resizes,
 * Ctrl takes fine steps); a band's height is dragged at its bottom edge. Every change goes
 * to the document as one undoable step when the mouse is released.
 */
class NTRPLATFORM_EXPORT DesignerCanvas : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit DesignerCanvas(LayoutDocument *document, QWidget *parent = nullptr);

    /** The record's fields: drops of blob and long text fields become memos; warnings. */
    void setFields(const FieldDefs &fields);

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    bool gridVisible() const { return m_gridVisible; }
    void setGridVisible(bool visible);
    bool snapToGrid() const { return m_snap; }
    void setSnapToGrid(bool snap);
    static constexpr double kGridMm = 2.0;

    /** The next click in a band places an element of this kind; nullopt: selection. */
    void setPlacement(std::optional<ElementKind> kind);
    std::optional<ElementKind> placement() const { return m_placement; }

    const ElementRefs &selection() const { return m_selection; }
    void setSelection(const ElementRefs &refs);
    void selectAll();
    /** The band of the selection, or the band clicked last; -1 for none. */
    int currentBand() const { return m_currentBand; }
    void setCurrentBand(int band);

    /** Where an element is drawn, in viewport pixels (for tests and tool tips). */
    QRect elementRect(const ElementRef &ref) const;
    /** The band's body in viewport pixels. */
    QRect bandRect(int band) const;

    /** A default element of kind for a click at pointMm in a band. */
    static ReportElement defaultElement(ElementKind kind, QPointF pointMm);

signals:
    void selectionChanged();
    /** A placement from the palette ended (element placed or cancelled). */
    void placementFinished();
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct BandStrip
    {
        QRectF caption;
        QRectF header; ///< column headings of a sub-detail; empty otherwise
        QRectF body;
    };
    struct Hit
    {
        int band = -1;
        bool header = false;
        QPointF pointMm;
    };
    enum class Drag { None, Move, Resize, BandHeight, RubberBand };

    double pixelsPerMm() const;
    void layoutStrips();
    void updateScrollBars();
    QPointF toDocument(QPointF viewportPoint) const;
    QPointF offset() const;
    QRectF regionRect(int band, bool header) const;
    QRectF elementDocRect(const ElementRef &ref, const QRectF &geometry) const;
    QRectF geometryOf(const ElementRef &ref) const;
    std::optional<Hit> hitRegion(QPointF docPoint) const;
    std::optional<ElementRef> elementAt(QPointF docPoint) const;
    /** Handle under docPoint of a selected element: 0..7 clockwise from the top-left. */
    std::optional<int> handleAt(QPointF docPoint) const;
    int bandEdgeAt(QPointF docPoint) const;
    double snap(double mm) const;
    QList<QRectF> draggedGeometries(QPointF docPoint) const;
    void placeElement(const Hit &hit, ReportElement element);
    void pruneSelection();

    void paintRulers(QPainter &painter) const;
    void paintGrid(QPainter &painter, const QRectF &region) const;
    void paintElement(QPainter &painter,
                      const ElementRef &ref,
                      const ReportElement &element,
                      const QRectF &rect,
                      bool unknownField) const;

    LayoutDocument *m_document;
    FieldDefs m_fields;
    QList<BandStrip> m_strips;
    QSizeF m_documentSize;
    double m_zoom = 1.0;
    bool m_gridVisible = true;
    bool m_snap = true;
    std::optional<ElementKind> m_placement;
    ElementRefs m_selection;
    int m_currentBand = -1;

    Drag m_drag = Drag::None;
    QPointF m_dragStart;
    QList<QRectF> m_dragStartGeometries;
    QList<QRectF> m_dragGeometries;
    int m_dragHandle = -1;
    int m_dragBand = -1;
    double m_dragBandHeight = 0;
    QRectF m_rubberBand;
};

} // namespace ntr
