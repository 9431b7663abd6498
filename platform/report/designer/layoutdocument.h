#pragma once

#include "platform/data/fielddef.h"
#include "platform/ntrplatform_export.h"
#include "platform/report/reportlayout.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUndoStack>

#include <functional>

namespace ntr {

namespace internal {
class LayoutEditCommand;
}

/** Where an element lives: a band, its body or (sub-detail only) its column headings. */
struct ElementRef
{
    int band = -1;
    int index = -1;
    bool header = false;

    bool operator==(const ElementRef &) const = default;
};

using ElementRefs = QList<ElementRef>;

enum class AlignEdge { Left, Right, Top, Bottom };
enum class SizeDimension { Width, Height };

/** The mime type of copied elements: a layout JSON whose one band holds them. */
inline constexpr char kElementsMimeType[] = "application/x-ntr-report-elements";

/**
 * A layout being edited: the layout, its file and an undo stack. Every change goes through
 * one of the editing calls below, each one undoable step; the document is dirty while the
 * stack is away from the state last saved or loaded. Invalid references throw Error.
 */
class NTRPLATFORM_EXPORT LayoutDocument : public QObject
{
    Q_OBJECT

public:
    explicit LayoutDocument(QObject *parent = nullptr);
    ~LayoutDocument() override;

    /** Starts editing layout, stored at path (may be empty until saved); clears the history. */
    void reset(const ReportLayout &layout, const QString &path);
    /** Reads a layout file and starts editing it. Throws Error. */
    void open(const QString &path);
    /** Writes the layout to its file atomically and marks it clean. Throws Error. */
    void save();

    const ReportLayout &layout() const { return m_layout; }
    const QString &filePath() const { return m_path; }
    bool isDirty() const { return !m_undo.isClean(); }
    QUndoStack *undoStack() { return &m_undo; }

    bool isValid(const ElementRef &ref) const;
    const ReportElement &element(const ElementRef &ref) const;

    // Elements.
    /** Appends elements to a band (its headings when header); returns where they went. */
    ElementRefs addElements(int band, bool header, const QList<ReportElement> &elements);
    void removeElements(const ElementRefs &refs);
    /** Gives each element its new geometry (a move or resize by mouse), one step. */
    void setGeometries(const ElementRefs &refs, const QList<QRectF> &geometries);
    void moveElements(const ElementRefs &refs, QPointF deltaMm);
    /** Grows or shrinks by delta; a size never goes below zero. */
    void resizeElements(const ElementRefs &refs, QSizeF deltaMm);
    /** Lines the elements up on the chosen edge of the first one. */
    void alignElements(const ElementRefs &refs, AlignEdge edge);
    /** Gives every element the width or height of the first one. */
    void makeSameSize(const ElementRefs &refs, SizeDimension dimension);
    /** Replaces an element's properties (geometry included). */
    void setElement(const ElementRef &ref, const ReportElement &element);

    /** The elements as clipboard data (kElementsMimeType). */
    QByteArray copyElements(const ElementRefs &refs) const;
    /**
     * Adds copied elements to a band, offset a little so they do not hide the elements they copy.
     * Throws Error when data is not copied elements.
     */
    ElementRefs pasteElements(const QByteArray &data, int band, bool header);

    // Bands.
    /** Inserts a band at index (clamped to the band list). */
    void addBand(const ReportBand &band, int index);
    void removeBand(int band);
    void setBandHeight(int band, double heightMm);
    /** Replaces a band's properties; its elements stay as they are. */
    void setBandProperties(int band, const ReportBand &properties);

    // Queries.
    /** Appends a query; the name must be new (compared case-insensitively). */
    void addQuery(const ReportQuery &query);
    /** Replaces a query; consecutive edits of one query's SQL make one undo step. */
    void setQuery(int query, const ReportQuery &value);
    void removeQuery(int query);

    void setTitle(const QString &title);
    void setPageSetup(const PageSetup &page);

signals:
    /** After every change, undo and redo. */
    void changed();
    void dirtyChanged(bool dirty);

private:
    friend class internal::LayoutEditCommand;

    ElementRefs insertElements(int band,
                               bool header,
                               const QList<ReportElement> &elements,
                               const QString &text);
    void apply(const QString &text, const ReportLayout &after, int mergeKey = -1);
    /** One undo step named text that changes the geometry of every element of refs. */
    void changeGeometries(const ElementRefs &refs,
                          const QString &text,
                          const std::function<void(QRectF &)> &change);
    void restore(const ReportLayout &layout);
    QList<ReportElement> &elementsOf(ReportLayout &layout, const ElementRef &ref) const;
    void checkBand(int band) const;

    ReportLayout m_layout;
    QString m_path;
    QUndoStack m_undo;
};

/** One use of a field that the record does not have. */
struct UnknownFieldUse
{
    ElementRef ref; ///< index -1: the band's own print condition
    QString field;
    /** "Faixa Detalhe 1: o campo 'XX' não existe nos dados do relatório." */
    QString message;
};

/**
 * Elements and bands of the record's bands (all but sub-details, which read their query's
 * columns) that name a field the record has not, by data field, memo or print condition
 * (each field of a condition's ',' list). Field names compare case-insensitively.
 */
NTRPLATFORM_EXPORT QList<UnknownFieldUse> unknownFieldUses(const ReportLayout &layout,
                                                           const FieldDefs &fields);

/**
 * The code of a new layout of a report: reportCode followed by the first letter from 'B' to
 * 'Z' whose file is not in directory (NTR600 -> NTR600B). Throws Error when all are taken.
 */
NTRPLATFORM_EXPORT QString nextLayoutCode(const QString &directory, const QString &reportCode);

/** A new layout: page header, detail and page footer bands, nothing in them. */
NTRPLATFORM_EXPORT ReportLayout newLayout(const QString &code, const QString &title);

/** "Cabeçalho de página", "Detalhe", ... */
QString bandKindTitle(BandKind kind);
/** "Texto", "Campo", ... */
QString elementKindTitle(ElementKind kind);
/** Band caption in the designer: kind title and its number among bands of that kind. */
QString bandCaption(const ReportLayout &layout, int band);

} // namespace ntr
