#pragma once

#include "platform/data/fielddef.h"
#include "platform/report/designer/layoutdocument.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace ntr {

class ChartProperties;
class DesignerCanvas;

/**
 * Properties of what the canvas has selected: one element (text, field, format, font,
 * alignment, frame, print condition, position and size), a band (kind, height, stretch, new
 * page, print condition, sub-detail query) or, with nothing selected, the report (title,
 * paper, margins). Each change the user makes is one undoable step of the document.
 */
class PropertyEditor : public QWidget
{
    Q_OBJECT

public:
    PropertyEditor(LayoutDocument *document, DesignerCanvas *canvas, QWidget *parent = nullptr);

    void setFields(const FieldDefs &fields);

private:
    QWidget *buildElementPage();
    QWidget *buildBandPage();
    QWidget *buildReportPage();
    void refresh();
    void loadElement(const ReportElement &element);
    void loadBand(const ReportBand &band);
    void loadReport(const ReportLayout &layout);
    void commitElement();
    void commitBand();
    void commitReport();
    /** Runs a change; a refused one is shown and the editor shows the document again. */
    void guarded(const std::function<void()> &change);

    QDoubleSpinBox *millimetres(double maximum);
    QComboBox *fieldCombo();
    void connectEdits(QWidget *page, void (PropertyEditor::*commit)());

    LayoutDocument *m_document;
    DesignerCanvas *m_canvas;
    FieldDefs m_fields;
    bool m_loading = false;

    QLabel *m_caption;
    QStackedWidget *m_pages;
    QWidget *m_elementPage;
    QWidget *m_bandPage;
    QWidget *m_reportPage;

    // Element.
    ChartProperties *m_chart;
    QLineEdit *m_text;
    QComboBox *m_field;
    QLineEdit *m_format;
    QComboBox *m_system;
    QDoubleSpinBox *m_x;
    QDoubleSpinBox *m_y;
    QDoubleSpinBox *m_width;
    QDoubleSpinBox *m_height;
    QComboBox *m_fontFamily;
    QDoubleSpinBox *m_fontSize;
    QCheckBox *m_bold;
    QCheckBox *m_italic;
    QComboBox *m_hAlign;
    QComboBox *m_vAlign;
    QCheckBox *m_frameLeft;
    QCheckBox *m_frameTop;
    QCheckBox *m_frameRight;
    QCheckBox *m_frameBottom;
    QCheckBox *m_wrap;
    QDoubleSpinBox *m_lineWidth;
    QComboBox *m_printField;
    QComboBox *m_printWhen;

    // Band.
    QComboBox *m_bandKind;
    QDoubleSpinBox *m_bandHeight;
    QCheckBox *m_stretch;
    QCheckBox *m_newPage;
    QCheckBox *m_keepWithNext;
    QComboBox *m_section;
    QComboBox *m_bandPrintField;
    QComboBox *m_bandPrintWhen;
    QComboBox *m_query;
    QComboBox *m_link;
    QDoubleSpinBox *m_headerHeight;
    QLineEdit *m_emptyText;

    // Report.
    QLineEdit *m_title;
    QComboBox *m_paper;
    QComboBox *m_orientation;
    QDoubleSpinBox *m_marginLeft;
    QDoubleSpinBox *m_marginTop;
    QDoubleSpinBox *m_marginRight;
    QDoubleSpinBox *m_marginBottom;
};

} // namespace ntr
