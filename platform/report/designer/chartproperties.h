#pragma once

#include "platform/data/fielddef.h"
#include "platform/ntrplatform_export.h"
#include "platform/report/chartspec.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace ntr {

/**
 * The chart's own properties in the property editor: kind, x field, y fields with their
 * legend texts and colours, axis titles and range, references and the legend. Lists are
 * typed as text ("IMC, DSPESO"; references "18,5 a 25 Eutrofia; 30 Obesidade"), numbers in
 * the regional format.
 */
class ChartProperties : public QGroupBox
{
    Q_OBJECT

public:
    explicit ChartProperties(QWidget *parent = nullptr);

    void setFields(const FieldDefs &fields);
    void load(const ChartSpec &chart);
    /** The chart as edited, keeping what the editor does not show from previous. Throws Error. */
    ChartSpec chart(const ChartSpec &previous) const;

private:
    QComboBox *m_kind;
    QComboBox *m_xField;
    QLineEdit *m_fields;
    QLineEdit *m_labels;
    QLineEdit *m_colors;
    QLineEdit *m_xTitle;
    QLineEdit *m_yTitle;
    QLineEdit *m_axisMin;
    QLineEdit *m_axisMax;
    QLineEdit *m_references;
    QCheckBox *m_legend;
};

/** "18,5 a 25 Eutrofia; 30 Obesidade": bands "de a até rótulo", lines "valor rótulo". */
NTRPLATFORM_EXPORT QString referencesToText(const QList<ChartReference> &references);
/** The inverse; colours are kept by position from previous, new ones get a light tint. Throws
 * Error. */
NTRPLATFORM_EXPORT QList<ChartReference> referencesFromText(const QString &text,
                                                            const QList<ChartReference> &previous);

} // namespace ntr
