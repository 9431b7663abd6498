/*
 * Shows the properties of whatever is selected on the designer canvas and writes edits back to the
 * layout document. Data runs in a loop: refresh() copies the document's values into one of three
 * pages, a finished edit runs that page's commit method, and the document's changed signal brings
 * refresh() round again. The m_loading flag breaks that loop while widgets are filled by code. The
 * commit methods read every widget of their page, so a page has to be loaded from the current
 * selection before it is committed. Document calls run through guarded(), which reports an Error
 * and reloads the page.
 */
#include "platform/report/designer/propertyeditor.h"

#include "platform/core/errors.h"
#include "platform/hostapi/hostservices.h"
#include "platform/report/designer/chartproperties.h"
#include "platform/report/designer/designercanvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ntr {

namespace {

// Suggestions only: the font combo is editable, and loadElement() adds a layout's own family when
// it is not listed here.
const QStringList kFontFamilies
    = {QStringLiteral("Liberation Sans"), QStringLiteral("Liberation Serif"),
       QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans"),
       QStringLiteral("DejaVu Serif"),    QStringLiteral("DejaVu Sans Mono")};

// Selects the item whose data equals value, so item order and wording are free to change. Each
// value that can be loaded needs an item: without one findData gives -1 and nothing is selected.
template<typename Enum>
void setComboValue(QComboBox *combo, Enum value)
{
    combo->setCurrentIndex(combo->findData(int(value)));
}

// The inverse of setComboValue. It relies on an item being selected, because the data of an empty
// selection converts to 0, whatever enumerator that is.
template<typename Enum>
Enum comboValue(const QComboBox *combo)
{
    return Enum(combo->currentData().toInt());
}

// Shows text exactly as stored, whether or not the list has it. With an item NOME and the text
// nome, the case-insensitive search selects NOME and the edit text still reads nome.
void setEditableText(QComboBox *combo, const QString &text)
{
    // The index goes first because selecting an item overwrites the edit text, and selecting -1
    // clears it; the other order would lose the text.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
    combo->setEditText(text);
}

// Builds a fixed-choice combo with each enum value, as an int, in the item's data, where
// setComboValue and comboValue look for it. The combo has no parent until a form layout takes it
// in.
QComboBox *enumCombo(std::initializer_list<std::pair<int, QString>> items)
{
    auto *combo = new QComboBox;
    for (const auto &[value, text] : items)
        combo->addItem(text, value);
    return combo;
}

// Shared by the element and band pages, so both offer the same two conditions for the field chosen
// above it.
QComboBox *whenCombo()
{
    return enumCombo({{int(PrintCondition::When::NotEmpty), QStringLiteral("não estiver vazio")},
                      {int(PrintCondition::When::Empty), QStringLiteral("estiver vazio")}});
}

/**
 * Keeps the mouse wheel for scrolling the panel over a value field that has no focus: the
 * wheel changes a value only in the field the user is editing.
 */
class WheelOnlyWithFocus : public QObject
{
public:
    // The field is also the parent, so the filter is deleted with the field and callers need not
    // keep the pointer.
    explicit WheelOnlyWithFocus(QWidget *field)
        : QObject(field)
    {
        // StrongFocus accepts Tab and click but not the wheel. Under WheelFocus, turning the wheel
        // over a field could give it focus and so defeat the test in eventFilter.
        field->setFocusPolicy(Qt::StrongFocus);
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel || static_cast<QWidget *>(watched)->hasFocus())
            return false;
        // Left unaccepted, the wheel goes on to the panel, which scrolls.
        event->ignore();
        // Returning true keeps the event from the field's own handler, which would otherwise
        // change the value.
        return true;
    }
};

} // namespace

// Builds the pages, then connects them, then loads them. The document and canvas are used here and
// in later calls without null checks, so both must exist and outlive the editor's use of them.
PropertyEditor::PropertyEditor(LayoutDocument *document, DesignerCanvas *canvas, QWidget *parent)
    : QWidget(parent)
    , m_document(document)
    , m_canvas(canvas)
{
    auto *layout = new QVBoxLayout(this);
    m_caption = new QLabel;
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    layout->addWidget(m_caption);
    m_pages = new QStackedWidget;
    m_elementPage = buildElementPage();
    m_bandPage = buildBandPage();
    m_reportPage = buildReportPage();
    for (QWidget *page : {m_elementPage, m_bandPage, m_reportPage})
        m_pages->addWidget(page);
    auto *scroll = new QScrollArea;
    scroll->setWidget(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll);

    // Connecting comes after building because filling a combo already changes its current index,
    // and that must not count as an edit.
    connectEdits(m_elementPage, &PropertyEditor::commitElement);
    connectEdits(m_bandPage, &PropertyEditor::commitBand);
    connectEdits(m_reportPage, &PropertyEditor::commitReport);
    connect(m_document, &LayoutDocument::changed, this, &PropertyEditor::refresh);
    connect(m_canvas, &DesignerCanvas::selectionChanged, this, &PropertyEditor::refresh);
    // Runs after the scroll area has joined this widget's layout; until then the pages are not
    // descendants of this widget and findChildren would miss them. Editors inside the chart panel
    // are covered too.
    for (QAbstractSpinBox *spin : findChildren<QAbstractSpinBox *>())
        new WheelOnlyWithFocus(spin);
    for (QComboBox *combo : findChildren<QComboBox *>())
        new WheelOnlyWithFocus(combo);
    refresh();
}

// A length field from 0 to maximum with one decimal. What is loaded is held to that: 12.34 shows
// as 12.3, and a negative value shows as 0.
QDoubleSpinBox *PropertyEditor::millimetres(double maximum)
{
    auto *spin = new QDoubleSpinBox;
    spin->setRange(0, maximum);
    spin->setDecimals(1);
    spin->setSingleStep(0.5);
    spin->setSuffix(QStringLiteral(" mm"));
    // Without keyboard tracking, typing 120 reports one change when the entry is finished, not 1,
    // 12 and 120. Each report would otherwise commit to the document and reload the page in the
    // middle of typing.
    spin->setKeyboardTracking(false);
    return spin;
}

// A combo for a field name. Its items come later from setFields(), and a name outside the list may
// be typed; NoInsert keeps such names from joining the list.
QComboBox *PropertyEditor::fieldCombo()
{
    auto *combo = new QComboBox;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(20);
    return combo;
}

// Creates one set of widgets for every element kind; loadElement() later enables those that apply.
// Widgets and nested layouts become children of the page through the form, which is how
// connectEdits() finds them.
QWidget *PropertyEditor::buildElementPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    m_text = new QLineEdit;
    m_field = fieldCombo();
    m_format = new QLineEdit;
    m_format->setPlaceholderText(QStringLiteral("ex.: dd/MM/yyyy, #,##0.00"));
    m_system = enumCombo(
        {{int(SystemDataKind::PageNofM), QStringLiteral("Página N de M")},
         {int(SystemDataKind::PageNumber), QStringLiteral("Número da página")},
         {int(SystemDataKind::PrintDate), QStringLiteral("Data de impressão")},
         {int(SystemDataKind::PrintDateTime), QStringLiteral("Data e hora de impressão")},
         {int(SystemDataKind::ReportTitle), QStringLiteral("Título do relatório")}});
    m_x = millimetres(1000);
    m_y = millimetres(1000);
    m_width = millimetres(1000);
    m_height = millimetres(1000);
    m_fontFamily = new QComboBox;
    m_fontFamily->setEditable(true);
    m_fontFamily->addItems(kFontFamilies);
    m_fontSize = new QDoubleSpinBox;
    // Sizes outside the range are clamped on loading, so 3 pt shows as 4 pt.
    m_fontSize->setRange(4, 72);
    m_fontSize->setDecimals(1);
    m_fontSize->setSuffix(QStringLiteral(" pt"));
    m_fontSize->setKeyboardTracking(false);
    m_bold = new QCheckBox(QStringLiteral("&Negrito"));
    m_italic = new QCheckBox(QStringLiteral("&Itálico"));
    m_hAlign = enumCombo({{int(HAlign::Left), QStringLiteral("À esquerda")},
                          {int(HAlign::Center), QStringLiteral("Centralizado")},
                          {int(HAlign::Right), QStringLiteral("À direita")}});
    m_vAlign = enumCombo({{int(VAlign::Top), QStringLiteral("Topo")},
                          {int(VAlign::Middle), QStringLiteral("Meio")},
                          {int(VAlign::Bottom), QStringLiteral("Base")}});
    m_frameLeft = new QCheckBox(QStringLiteral("Esquerda"));
    m_frameTop = new QCheckBox(QStringLiteral("Topo"));
    m_frameRight = new QCheckBox(QStringLiteral("Direita"));
    m_frameBottom = new QCheckBox(QStringLiteral("Base"));
    m_wrap = new QCheckBox(QStringLiteral("&Quebrar o texto na célula (a linha cresce)"));
    m_lineWidth = millimetres(10);
    // Line widths are small, so the arrows move by 0.1 mm here, the finest step one decimal can
    // show, in place of the usual 0.5 mm.
    m_lineWidth->setSingleStep(0.1);
    m_printField = fieldCombo();
    m_printField->lineEdit()->setPlaceholderText(QStringLiteral("(sempre)"));
    m_printWhen = whenCombo();

    auto *font = new QGridLayout;
    font->addWidget(m_fontFamily, 0, 0, 1, 2);
    font->addWidget(m_fontSize, 1, 0);
    auto *styles = new QHBoxLayout;
    styles->addWidget(m_bold);
    styles->addWidget(m_italic);
    font->addLayout(styles, 1, 1);
    auto *frame = new QGridLayout;
    frame->addWidget(m_frameLeft, 0, 0);
    frame->addWidget(m_frameTop, 0, 1);
    frame->addWidget(m_frameRight, 1, 0);
    frame->addWidget(m_frameBottom, 1, 1);

    form->addRow(QStringLiteral("&Texto:"), m_text);
    form->addRow(QStringLiteral("&Campo:"), m_field);
    form->addRow(QStringLiteral("&Formato:"), m_format);
    form->addRow(QStringLiteral("&Dado:"), m_system);
    form->addRow(QStringLiteral("Esquerda (X):"), m_x);
    form->addRow(QStringLiteral("Topo (Y):"), m_y);
    form->addRow(QStringLiteral("&Largura:"), m_width);
    form->addRow(QStringLiteral("&Altura:"), m_height);
    form->addRow(QStringLiteral("Fonte:"), font);
    form->addRow(QStringLiteral("Alinhamento:"), m_hAlign);
    form->addRow(QStringLiteral("Vertical:"), m_vAlign);
    form->addRow(QString(), m_wrap);
    form->addRow(QStringLiteral("Moldura:"), frame);
    form->addRow(QStringLiteral("Espessura:"), m_lineWidth);
    form->addRow(QStringLiteral("Imprimir se o campo:"), m_printField);
    form->addRow(QString(), m_printWhen);
    // The chart panel has to be inside the page before connectEdits() runs, so that edits made in
    // it also go through commitElement().
    m_chart = new ChartProperties;
    form->addRow(m_chart);
    return page;
}

// Creates the widgets for all band kinds; loadBand() enables the query and sub-detail ones by kind
// and fills the query list, which is empty until then.
QWidget *PropertyEditor::buildBandPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    // The titles come from bandKindTitle(), the wording the designer's band captions are built on,
    // so the list and the caption agree.
    m_bandKind = enumCombo({{int(BandKind::Title), bandKindTitle(BandKind::Title)},
                            {int(BandKind::PageHeader), bandKindTitle(BandKind::PageHeader)},
                            {int(BandKind::Detail), bandKindTitle(BandKind::Detail)},
                            {int(BandKind::SubDetail), bandKindTitle(BandKind::SubDetail)},
                            {int(BandKind::PageFooter), bandKindTitle(BandKind::PageFooter)},
                            {int(BandKind::Summary), bandKindTitle(BandKind::Summary)},
                            {int(BandKind::NoData), bandKindTitle(BandKind::NoData)}});
    m_bandHeight = millimetres(1000);
    m_stretch = new QCheckBox(QStringLiteral("&Expandir para caber o texto"));
    m_newPage = new QCheckBox(QStringLiteral("Iniciar nova &página"));
    m_keepWithNext = new QCheckBox(QStringLiteral("Manter junto com a &próxima faixa"));
    m_section = enumCombo(
        {{int(SectionRole::Content), QStringLiteral("Conteúdo")},
         {int(SectionRole::Heading), QStringLiteral("Título (repetido se a seção continuar)")},
         {int(SectionRole::Closing), QStringLiteral("Fecha a seção")}});
    m_section->setObjectName(QStringLiteral("cbbSecao"));
    m_bandPrintField = fieldCombo();
    m_bandPrintField->lineEdit()->setPlaceholderText(QStringLiteral("(sempre)"));
    m_bandPrintWhen = whenCombo();
    m_query = new QComboBox;
    m_link = enumCombo({{int(QueryLink::PerRecord), QStringLiteral("Uma vez por registro")},
                        {int(QueryLink::Once), QStringLiteral("Uma vez no relatório")}});
    m_headerHeight = millimetres(1000);
    m_emptyText = new QLineEdit;
    m_emptyText->setPlaceholderText(QStringLiteral("ex.: Nenhum registro"));
    form->addRow(QStringLiteral("&Tipo:"), m_bandKind);
    form->addRow(QStringLiteral("&Altura:"), m_bandHeight);
    form->addRow(QString(), m_stretch);
    form->addRow(QString(), m_newPage);
    form->addRow(QString(), m_keepWithNext);
    form->addRow(QStringLiteral("&Seção:"), m_section);
    form->addRow(QStringLiteral("Imprimir se o campo:"), m_bandPrintField);
    form->addRow(QString(), m_bandPrintWhen);
    form->addRow(QStringLiteral("&Consulta:"), m_query);
    form->addRow(QStringLiteral("Executar:"), m_link);
    form->addRow(QStringLiteral("Altura do ca&beçalho:"), m_headerHeight);
    form->addRow(QStringLiteral("Sem linhas:"), m_emptyText);
    return page;
}

// Creates the page shown when neither an element nor a band is current. Margins are limited to 100
// mm, against 1000 mm for element and band sizes.
QWidget *PropertyEditor::buildReportPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    m_title = new QLineEdit;
    m_paper = enumCombo({{int(PaperSize::A4), QStringLiteral("A4")},
                         {int(PaperSize::Letter), QStringLiteral("Carta")}});
    m_orientation = enumCombo({{int(PageOrientation::Portrait), QStringLiteral("Retrato")},
                               {int(PageOrientation::Landscape), QStringLiteral("Paisagem")}});
    m_marginLeft = millimetres(100);
    m_marginTop = millimetres(100);
    m_marginRight = millimetres(100);
    m_marginBottom = millimetres(100);
    form->addRow(QStringLiteral("&Título:"), m_title);
    form->addRow(QStringLiteral("&Papel:"), m_paper);
    form->addRow(QStringLiteral("&Orientação:"), m_orientation);
    form->addRow(QStringLiteral("Margem esquerda:"), m_marginLeft);
    form->addRow(QStringLiteral("Margem superior:"), m_marginTop);
    form->addRow(QStringLiteral("Margem direita:"), m_marginRight);
    form->addRow(QStringLiteral("Margem inferior:"), m_marginBottom);
    return page;
}

// Makes every editor under page run commit when the user finishes a change. It sees only the
// widgets that exist at the time of the call, so the page must be complete. The m_loading test is
// made at signal time, which lets refresh() fill the same widgets without writing anything back.
void PropertyEditor::connectEdits(QWidget *page, void (PropertyEditor::*commit)())
{
    const auto run = [this, commit] {
        if (!m_loading)
            (this->*commit)();
    };
    // The search is recursive, so it also finds the line edits inside spin boxes and editable
    // combos. That is how a typed field name or font family gets committed.
    for (QLineEdit *edit : page->findChildren<QLineEdit *>())
        connect(edit, &QLineEdit::editingFinished, this, run);
    for (QDoubleSpinBox *spin : page->findChildren<QDoubleSpinBox *>())
        connect(spin, &QDoubleSpinBox::valueChanged, this, run);
    for (QCheckBox *check : page->findChildren<QCheckBox *>())
        connect(check, &QCheckBox::toggled, this, run);
    for (QComboBox *combo : page->findChildren<QComboBox *>()) {
        // An editable combo reports a picked item through activated, while its typed text arrives
        // through the line edit above. A fixed combo has no text to finish, so a change of index
        // is the whole edit.
        if (combo->isEditable())
            connect(combo, &QComboBox::activated, this, run);
        else
            connect(combo, &QComboBox::currentIndexChanged, this, run);
    }
}

// Replaces the field names on offer in the element, band and chart editors. Call it whenever the
// record's fields change.
void PropertyEditor::setFields(const FieldDefs &fields)
{
    m_fields = fields;
    QStringList names;
    for (const FieldDef &field : fields)
        names.append(field.name);
    // Clearing and refilling the combos emits signals and wipes their texts; without the flag,
    // blank field names could be committed to the selected element or band.
    m_loading = true;
    m_chart->setFields(fields);
    for (QComboBox *combo : {m_field, m_printField, m_bandPrintField}) {
        combo->clear();
        // The blank first item lets the user choose no field, which for a print condition means
        // printing always.
        combo->addItem(QString());
        combo->addItems(names);
    }
    m_loading = false;
    // Puts back the field names of the current element or band, which clear() removed from the
    // combos.
    refresh();
}

// Picks the page by priority: exactly one selected element, then several elements, then the
// current band, then the report itself. It runs after each document or selection change, and after
// a failed edit to drop the rejected input.
void PropertyEditor::refresh()
{
    const ElementRefs &selection = m_canvas->selection();
    const ReportLayout &layout = m_document->layout();
    m_loading = true;
    if (selection.size() == 1) {
        const ReportElement &element = m_document->element(selection.first());
        m_caption->setText(
            QStringLiteral("%1 em %2")
                .arg(elementKindTitle(element.kind), bandCaption(layout, selection.first().band)));
        loadElement(element);
        m_pages->setCurrentWidget(m_elementPage);
        m_pages->setEnabled(true);
    } else if (selection.size() > 1) {
        m_caption->setText(QStringLiteral("%1 elementos selecionados").arg(selection.size()));
        // Several elements have no common set of values to show, so the page last used stays
        // visible but disabled. Each of the other branches has to enable the pages again.
        m_pages->setEnabled(false);
    } else if (m_canvas->currentBand() >= 0) {
        m_caption->setText(
            QStringLiteral("Faixa %1").arg(bandCaption(layout, m_canvas->currentBand())));
        loadBand(layout.bands.at(m_canvas->currentBand()));
        m_pages->setCurrentWidget(m_bandPage);
        m_pages->setEnabled(true);
    } else {
        m_caption->setText(QStringLiteral("Relatório %1").arg(layout.code));
        loadReport(layout);
        m_pages->setCurrentWidget(m_reportPage);
        m_pages->setEnabled(true);
    }
    m_loading = false;
}

// Fills every widget, including those disabled for this kind, because commitElement() reads them
// all. Skipping one would write the previously shown element's value into this element.
void PropertyEditor::loadElement(const ReportElement &e)
{
    // Everything but lines, rectangles and images counts as text here, so a chart keeps its text,
    // font, alignment and frame fields enabled.
    const bool textKind = e.kind != ElementKind::Line && e.kind != ElementKind::Rectangle
                          && e.kind != ElementKind::Image;
    const bool fieldKind = e.kind == ElementKind::DataField || e.kind == ElementKind::Memo;
    m_text->setText(e.text);
    m_text->setEnabled(textKind);
    setEditableText(m_field, e.field);
    m_field->setEnabled(fieldKind);
    m_format->setText(e.format);
    m_format->setEnabled(e.kind == ElementKind::DataField || e.kind == ElementKind::Label
                         || e.kind == ElementKind::Memo);
    setComboValue(m_system, e.system);
    m_system->setEnabled(e.kind == ElementKind::SystemData);
    m_x->setValue(e.geometry.x());
    m_y->setValue(e.geometry.y());
    m_width->setValue(e.geometry.width());
    m_height->setValue(e.geometry.height());
    // Keeps a family used by the layout available in the list. Added names stay for the life of
    // the editor, and the search prevents duplicates.
    if (m_fontFamily->findText(e.font.family) < 0)
        m_fontFamily->addItem(e.font.family);
    m_fontFamily->setCurrentText(e.font.family);
    m_fontSize->setValue(e.font.pointSize);
    m_bold->setChecked(e.font.bold);
    m_italic->setChecked(e.font.italic);
    setComboValue(m_hAlign, e.hAlign);
    setComboValue(m_vAlign, e.vAlign);
    for (QWidget *w : std::initializer_list<QWidget *>{m_fontFamily, m_fontSize, m_bold, m_italic,
                                                       m_hAlign, m_vAlign, m_frameLeft, m_frameTop,
                                                       m_frameRight, m_frameBottom})
        w->setEnabled(textKind);
    m_frameLeft->setChecked(e.frame.left);
    m_frameTop->setChecked(e.frame.top);
    m_frameRight->setChecked(e.frame.right);
    m_frameBottom->setChecked(e.frame.bottom);
    m_wrap->setChecked(e.wrap);
    m_wrap->setEnabled(e.kind == ElementKind::Label || e.kind == ElementKind::DataField);
    m_lineWidth->setValue(e.lineWidth);
    // Not text and not an image leaves lines and rectangles. A chart counts as text above, so its
    // line width is disabled.
    m_lineWidth->setEnabled(!textKind && e.kind != ElementKind::Image);
    setEditableText(m_printField, e.printWhen.field);
    setComboValue(m_printWhen, e.printWhen.when);
    m_chart->setVisible(e.kind == ElementKind::Chart);
    // Loaded for other kinds as well, though hidden; commitElement() reads the panel back only for
    // charts.
    m_chart->load(e.chart);
}

// Fills every widget for the same reason as loadElement(): commitBand() reads disabled ones too.
void PropertyEditor::loadBand(const ReportBand &band)
{
    const bool subDetail = band.kind == BandKind::SubDetail;
    setComboValue(m_bandKind, band.kind);
    m_bandHeight->setValue(band.height);
    m_stretch->setChecked(band.stretch);
    m_newPage->setChecked(band.startNewPage);
    m_keepWithNext->setChecked(band.keepWithNext);
    setComboValue(m_section, band.section);
    setEditableText(m_bandPrintField, band.printWhen.field);
    setComboValue(m_bandPrintWhen, band.printWhen.when);
    // The list is rebuilt on each load, since queries can be added, renamed or removed between
    // loads. The index changes this causes are ignored because refresh() has set m_loading.
    m_query->clear();
    m_query->addItem(QString());
    for (const ReportQuery &query : m_document->layout().queries)
        m_query->addItem(query.name);
    // Names match without regard to case. When none matches, findText gives -1 and max turns it
    // into 0, the blank item, so the combo always has a selection.
    m_query->setCurrentIndex(std::max(0, m_query->findText(band.query, Qt::MatchFixedString)));
    setComboValue(m_link, band.link);
    m_headerHeight->setValue(band.headerHeight);
    m_emptyText->setText(band.emptyText);
    for (QWidget *w : std::initializer_list<QWidget *>{m_link, m_headerHeight, m_emptyText})
        w->setEnabled(subDetail);
    // Page headers and no-data bands may name a query too, but the link, heading height and empty
    // text above belong to sub-details alone.
    m_query->setEnabled(subDetail || band.kind == BandKind::NoData
                        || band.kind == BandKind::PageHeader);
}

// Fills the report page from the layout; refresh() calls it with m_loading set, so these
// assignments do not trigger commitReport().
void PropertyEditor::loadReport(const ReportLayout &layout)
{
    m_title->setText(layout.title);
    setComboValue(m_paper, layout.page.paper);
    setComboValue(m_orientation, layout.page.orientation);
    m_marginLeft->setValue(layout.page.marginLeft);
    m_marginTop->setValue(layout.page.marginTop);
    m_marginRight->setValue(layout.page.marginRight);
    m_marginBottom->setValue(layout.page.marginBottom);
}

// Runs a document change and handles its Error here, because the commit methods are called from Qt
// signals, where an exception must not escape. After the message, refresh() replaces the rejected
// input with the document's values. Other exception types pass through.
void PropertyEditor::guarded(const std::function<void()> &change)
{
    try {
        change();
    } catch (const Error &error) {
        hostServices().showError(error.message());
        refresh();
    }
}

// Writes the whole element page as one replacement of the selected element. An edit can finish
// when its field loses focus, so the selection is checked again; unless it is exactly one element,
// nothing is written.
void PropertyEditor::commitElement()
{
    const ElementRefs &selection = m_canvas->selection();
    if (selection.size() != 1)
        return;
    // Starting from a copy keeps what the page does not edit, such as the element's kind.
    ReportElement e = m_document->element(selection.first());
    e.text = m_text->text();
    e.field = m_field->currentText().trimmed();
    e.format = m_format->text();
    e.system = comboValue<SystemDataKind>(m_system);
    e.geometry = QRectF(m_x->value(), m_y->value(), m_width->value(), m_height->value());
    e.font.family = m_fontFamily->currentText().trimmed();
    e.font.pointSize = m_fontSize->value();
    e.font.bold = m_bold->isChecked();
    e.font.italic = m_italic->isChecked();
    e.hAlign = comboValue<HAlign>(m_hAlign);
    e.vAlign = comboValue<VAlign>(m_vAlign);
    e.frame.left = m_frameLeft->isChecked();
    e.frame.top = m_frameTop->isChecked();
    e.frame.right = m_frameRight->isChecked();
    e.frame.bottom = m_frameBottom->isChecked();
    e.wrap = m_wrap->isChecked();
    e.lineWidth = m_lineWidth->value();
    e.printWhen.field = m_printField->currentText().trimmed();
    e.printWhen.when = comboValue<PrintCondition::When>(m_printWhen);
    // Copied before the change, because setElement() makes the document signal, and code reacting
    // to that signal may alter the selection.
    const ElementRef ref = selection.first();
    guarded([&] {
        // Other kinds keep their chart data untouched. The panel is read inside guarded() so that
        // an Error raised there is shown like one from the document.
        if (e.kind == ElementKind::Chart)
            e.chart = m_chart->chart(e.chart);
        m_document->setElement(ref, e);
    });
}

// Writes the band page back as one replacement of the current band's properties; with no current
// band there is nothing to write to.
void PropertyEditor::commitBand()
{
    const int b = m_canvas->currentBand();
    if (b < 0)
        return;
    // A copy, because layout() gives read-only access and changes have to go through the document
    // to be undoable.
    ReportBand band = m_document->layout().bands.at(b);
    band.kind = comboValue<BandKind>(m_bandKind);
    band.height = m_bandHeight->value();
    band.stretch = m_stretch->isChecked();
    band.startNewPage = m_newPage->isChecked();
    band.keepWithNext = m_keepWithNext->isChecked();
    band.section = comboValue<SectionRole>(m_section);
    band.printWhen.field = m_bandPrintField->currentText().trimmed();
    band.printWhen.when = comboValue<PrintCondition::When>(m_bandPrintWhen);
    // The blank first item gives an empty name, which stands for no query.
    band.query = m_query->currentText();
    band.link = comboValue<QueryLink>(m_link);
    band.headerHeight = m_headerHeight->value();
    band.emptyText = m_emptyText->text();
    guarded([&] { m_document->setBandProperties(b, band); });
}

// Writes the title and the page setup as two separate document calls, each with its own undo step.
void PropertyEditor::commitReport()
{
    // All widgets are read before the first document call. setTitle() makes the document signal,
    // and refresh() then reloads this page from the document: a left margin just changed from 10
    // to 15 would be back at 10 before setPageSetup() could read it.
    PageSetup page = m_document->layout().page;
    page.paper = comboValue<PaperSize>(m_paper);
    page.orientation = comboValue<PageOrientation>(m_orientation);
    page.marginLeft = m_marginLeft->value();
    page.marginTop = m_marginTop->value();
    page.marginRight = m_marginRight->value();
    page.marginBottom = m_marginBottom->value();
    const QString title = m_title->text().trimmed();
    guarded([&] {
        // A title that is empty or only spaces is not written, so the document keeps the one it
        // has while the page setup still goes through.
        if (!title.isEmpty())
            m_document->setTitle(title);
        m_document->setPageSetup(page);
    });
}

} // namespace ntr
