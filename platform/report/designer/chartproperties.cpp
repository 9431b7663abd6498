/*
 * Turns a chart's settings into editable text and widgets and back again. load fills the widgets
 * from a ChartSpec, and chart reads them into a copy of the previous spec, throwing Error at the
 * first entry it can't accept. Fields, labels and colours are three comma lists joined by
 * position, so an entry belongs to whatever stands at the same place in the other two. References
 * go through their own small text form, written by referencesToText and parsed by
 * referencesFromText.
 */
#include "platform/report/designer/chartproperties.h"

#include "platform/host/errors.h"
#include "platform/host/regional.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpression>

namespace ntr {

namespace {

/** Opaque light tints, so bands stay behind the curves and the PDF needs no transparency. */
const QColor kReferenceTints[] = {QColor(0xFD, 0xE9, 0xD9), QColor(0xE2, 0xF0, 0xD9),
                                  QColor(0xFF, 0xF2, 0xCC), QColor(0xF8, 0xD7, 0xD5)};
// Colours for series whose place in the colour list is blank, picked by position and starting over
// after the last one.
const QColor kSeriesColors[] = {QColor(0x1F, 0x4E, 0x9A), QColor(0xC0, 0x39, 0x2B),
                                QColor(0x27, 0xAE, 0x60), QColor(0x8E, 0x44, 0xAD)};

QString numberText(double value)
{
    return floatToText(value);
}

// Surrounding blanks are ignored, but the rest must be a number in the regional locale. Blank text
// fails too, so callers for which blank is a valid answer have to test for it first, as
// optionalNumber does.
double numberFrom(const QString &text)
{
    bool ok = false;
    const double value = regionalLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw Error(QStringLiteral("O valor '%1' não é um número.").arg(text.trimmed()));
    return value;
}

// Blank means "not set", which leaves that end of the axis to the data. Text that is not blank
// must still be a number, or the Error from numberFrom passes through.
std::optional<double> optionalNumber(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return numberFrom(text);
}

// Blank items inside the list are kept because position ties fields, labels and colours together;
// only trailing ones are dropped. For example "IMC, , DSPESO, " gives IMC, an empty item and
// DSPESO, and empty text gives an empty list.
QStringList listFrom(const QString &text)
{
    QStringList items;
    for (const QString &item : text.split(u','))
        items.append(item.trimmed());
    while (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

} // namespace

// A band from 18.5 to 25 becomes two numbers joined by " a ", while a reference whose ends are
// equal is written as one number. The label follows after a space, the separator the parser needs
// between number and label.
QString referencesToText(const QList<ChartReference> &references)
{
    QStringList parts;
    for (const ChartReference &r : references) {
        QString part = r.isLine()
                           ? numberText(r.from)
                           : QStringLiteral("%1 a %2").arg(numberText(r.from), numberText(r.to));
        if (!r.label.isEmpty())
            part += u' ' + r.label;
        parts.append(part);
    }
    return parts.join(QStringLiteral("; "));
}

QList<ChartReference> referencesFromText(const QString &text, const QList<ChartReference> &previous)
{
    // The captures are the first number, an optional second one after "a", and the label without
    // its outer blanks. "18,5 a 25 Eutrofia" fills all three. In "30 a confirmar" no number
    // follows the "a", so the result is a line at 30 labelled "a confirmar". "30Obesidade" has no
    // blank after the number and doesn't match.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(-?[\d.,]+)(?:\s+a\s+(-?[\d.,]+))?(?:\s+(.*?))?\s*$)"));
    QList<ChartReference> references;
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts)) {
        if (part.trimmed().isEmpty())
            continue;
        const QRegularExpressionMatch match = pattern.match(part);
        if (!match.hasMatch())
            throw Error(QStringLiteral("A referência '%1' não é válida: use 'de a até rótulo' ou "
                                       "'valor rótulo'.")
                            .arg(part.trimmed()));
        ChartReference reference;
        reference.from = numberFrom(match.captured(1));
        // Without a second number both ends are equal, which is what makes isLine true.
        reference.to = match.captured(2).isEmpty() ? reference.from : numberFrom(match.captured(2));
        reference.label = match.captured(3);
        // Counts accepted references and not text parts, so a blank part between two semicolons
        // doesn't shift the colours of those after it.
        const qsizetype index = references.size();
        reference.color = index < previous.size()
                              ? previous.at(index).color
                              : kReferenceTints[index % std::size(kReferenceTints)];
        references.append(reference);
    }
    return references;
}

ChartProperties::ChartProperties(QWidget *parent)
    : QGroupBox(QStringLiteral("Gráfico"), parent)
{
    // The widgets are created without a parent; addRow hands them to the group box that owns the
    // form.
    auto *form = new QFormLayout(this);
    m_kind = new QComboBox;
    // The enum value travels as item data: load finds the entry by it and chart casts it back, so
    // the order and wording of the entries can change freely.
    m_kind->addItem(QStringLiteral("Linhas"), int(ChartKind::Line));
    m_kind->addItem(QStringLiteral("Barras"), int(ChartKind::Bar));
    m_xField = new QComboBox;
    m_xField->setEditable(true);
    // A typed field name stays in the edit text and isn't added to the list of known fields.
    m_xField->setInsertPolicy(QComboBox::NoInsert);
    m_fields = new QLineEdit;
    m_fields->setPlaceholderText(QStringLiteral("ex.: IMC, DSPESO"));
    m_labels = new QLineEdit;
    m_colors = new QLineEdit;
    m_colors->setPlaceholderText(QStringLiteral("ex.: #1f4e9a, #c0392b"));
    m_xTitle = new QLineEdit;
    m_yTitle = new QLineEdit;
    m_axisMin = new QLineEdit;
    m_axisMin->setPlaceholderText(QStringLiteral("(automático)"));
    m_axisMax = new QLineEdit;
    m_axisMax->setPlaceholderText(QStringLiteral("(automático)"));
    m_references = new QLineEdit;
    m_references->setPlaceholderText(QStringLiteral("ex.: 18,5 a 25 Eutrofia; 30 Obesidade"));
    m_legend = new QCheckBox(QStringLiteral("Mostrar le&genda"));
    m_kind->setObjectName(QStringLiteral("cbbGraficoTipo"));
    m_xField->setObjectName(QStringLiteral("cbbGraficoCampoX"));
    m_fields->setObjectName(QStringLiteral("edtGraficoCampos"));
    m_references->setObjectName(QStringLiteral("edtGraficoReferencias"));
    form->addRow(QStringLiteral("Tipo:"), m_kind);
    form->addRow(QStringLiteral("Campo do eixo X:"), m_xField);
    form->addRow(QStringLiteral("Campos dos valores:"), m_fields);
    form->addRow(QStringLiteral("Nomes na legenda:"), m_labels);
    form->addRow(QStringLiteral("Cores:"), m_colors);
    form->addRow(QStringLiteral("Título do eixo X:"), m_xTitle);
    form->addRow(QStringLiteral("Título dos valores:"), m_yTitle);
    form->addRow(QStringLiteral("Eixo a partir de:"), m_axisMin);
    form->addRow(QStringLiteral("Eixo até:"), m_axisMax);
    form->addRow(QStringLiteral("Referências:"), m_references);
    form->addRow(QString(), m_legend);
}

void ChartProperties::setFields(const FieldDefs &fields)
{
    // Clearing and refilling the combo box replaces its edit text, so the text is saved first and
    // put back last. A name that isn't among the new fields survives this way.
    const QString current = m_xField->currentText();
    m_xField->clear();
    for (const FieldDef &field : fields)
        m_xField->addItem(field.name);
    m_xField->setEditText(current);
}

void ChartProperties::load(const ChartSpec &chart)
{
    m_kind->setCurrentIndex(m_kind->findData(int(chart.kind)));
    m_xField->setEditText(chart.xField);
    QStringList fields;
    QStringList labels;
    QStringList colors;
    for (const ChartSeries &series : chart.series) {
        fields.append(series.field);
        labels.append(series.label);
        // name() writes the #rrggbb form, which QColor::fromString reads back in chart.
        colors.append(series.color.name());
    }
    m_fields->setText(fields.join(QStringLiteral(", ")));
    m_labels->setText(labels.join(QStringLiteral(", ")));
    m_colors->setText(colors.join(QStringLiteral(", ")));
    m_xTitle->setText(chart.xTitle);
    m_yTitle->setText(chart.yTitle);
    m_axisMin->setText(chart.axisMin ? floatToText(*chart.axisMin) : QString());
    m_axisMax->setText(chart.axisMax ? floatToText(*chart.axisMax) : QString());
    m_references->setText(referencesToText(chart.references));
    m_legend->setChecked(chart.legend);
}

ChartSpec ChartProperties::chart(const ChartSpec &previous) const
{
    ChartSpec chart = previous;
    chart.kind = ChartKind(m_kind->currentData().toInt());
    chart.xField = m_xField->currentText().trimmed();
    const QStringList fields = listFrom(m_fields->text());
    const QStringList labels = listFrom(m_labels->text());
    const QStringList colors = listFrom(m_colors->text());
    chart.series.clear();
    // The index runs over the typed positions, not over the series made. With fields "A, , C" the
    // series for C still takes the third label and the third colour, and the blank place makes no
    // series.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields.at(i).isEmpty())
            continue;
        ChartSeries series;
        series.field = fields.at(i);
        // value(i) returns an empty string past the end, so the label and colour lists may be
        // shorter than the field list.
        series.label = labels.value(i);
        const QString color = colors.value(i);
        series.color = color.isEmpty() ? kSeriesColors[i % std::size(kSeriesColors)]
                                       : QColor::fromString(color);
        if (!series.color.isValid())
            throw Error(QStringLiteral("A cor '%1' não é válida.").arg(color));
        chart.series.append(series);
    }
    chart.xTitle = m_xTitle->text();
    chart.yTitle = m_yTitle->text();
    chart.axisMin = optionalNumber(m_axisMin->text());
    chart.axisMax = optionalNumber(m_axisMax->text());
    // The ends are compared only when both are set. Equal ends are accepted.
    if (chart.axisMin && chart.axisMax && *chart.axisMin > *chart.axisMax)
        throw Error(QStringLiteral("O fim do eixo é menor que o início."));
    chart.references = referencesFromText(m_references->text(), previous.references);
    chart.legend = m_legend->isChecked();
    return chart;
}

} // namespace ntr
