/*
 * Shows filled report pages one at a time in a dialog, with paging, zoom, text search, printing
 * and saving as PDF. setDocument() takes the pages over; afterwards a change of page, zoom or
 * match first updates the members, then ends in render(), which paints the current page anew into
 * a pixmap through drawPage(). m_page counts from 0, while showPage(), currentPage() and the page
 * box count from 1, with 0 for no pages. Printing and saving work from the same filled pages,
 * whatever the zoom.
 */
#include "platform/report/reportpreview.h"

#include "platform/core/errors.h"
#include "platform/hostapi/hostservices.h"
#include "platform/report/regionalfiledialog.h"
#include "platform/report/reportprinting.h"
#include "platform/report/windowsize.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ntr {

namespace {

// The resolution at zoom 1: about 3.78 pixels per millimetre, so a 210 mm wide page takes about
// 794 pixels.
constexpr double kScreenDpi = 96;
constexpr double kMinZoom = 0.25;
// This also bounds the image render() allocates: an A4 page at zoom 4 is about 3175 by 4490
// pixels, some 57 MB at four bytes each, and more where the device pixel ratio is above 1.
constexpr double kMaxZoom = 4.0;

QToolButton *
toolButton(QWidget *parent, const QString &text, const QString &tip, const QKeySequence &keys)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(
        keys.isEmpty()
            ? tip
            : tip + QStringLiteral(" (%1)").arg(keys.toString(QKeySequence::NativeText)));
    button->setAutoRaise(true);
    // A screen reader says the words, not the arrows and signs drawn.
    button->setAccessibleName(tip);
    // Has to follow setText(), which replaces the button's shortcut with the one its text defines,
    // or with none.
    if (!keys.isEmpty())
        button->setShortcut(keys);
    return button;
}

/** The page's words as read: line by line from the top, each line from the left. */
QString readingText(const FilledPage &page)
{
    // Pointers into page.texts, sorted in place of the runs themselves; they hold as long as the
    // page is not changed.
    QList<const TextRun *> runs;
    for (const TextRun &run : page.texts)
        runs << &run;
    // Runs whose baselines lie within a millimetre share a line.
    std::stable_sort(runs.begin(), runs.end(), [](const TextRun *a, const TextRun *b) {
        if (std::abs(a->baseline.y() - b->baseline.y()) > 1)
            return a->baseline.y() < b->baseline.y();
        return a->baseline.x() < b->baseline.x();
    });
    QString text;
    const TextRun *previous = nullptr;
    for (const TextRun *run : std::as_const(runs)) {
        // The same millimetre as in the sort decides the separator: baselines at 20.0 and 20.4 are
        // joined by a space, 20 and 25 by a line break.
        if (previous)
            text += std::abs(run->baseline.y() - previous->baseline.y()) > 1 ? u'\n' : u' ';
        text += run->text;
        previous = run;
    }
    return text;
}

} // namespace

ReportPreview::ReportPreview(QWidget *parent)
    : QDialog(parent)
    , m_scroll(new QScrollArea(this))
    , m_view(new QLabel)
    , m_pageBox(new QSpinBox(this))
    , m_pageTotal(new QLabel(this))
    , m_search(new QLineEdit(this))
    , m_zoomLabel(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Visualizar relatório"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    fitAndRememberSize(this, QStringLiteral("visualizacao"), QSize(900, 1000));

    auto *first = toolButton(this, QStringLiteral("|◀"), QStringLiteral("Primeira página"),
                             QKeySequence(Qt::CTRL | Qt::Key_Home));
    auto *previous = toolButton(this, QStringLiteral("◀"), QStringLiteral("Página anterior"),
                                QKeySequence(Qt::Key_PageUp));
    auto *next = toolButton(this, QStringLiteral("▶"), QStringLiteral("Próxima página"),
                            QKeySequence(Qt::Key_PageDown));
    auto *last = toolButton(this, QStringLiteral("▶|"), QStringLiteral("Última página"),
                            QKeySequence(Qt::CTRL | Qt::Key_End));
    auto *zoomOutButton = toolButton(this, QStringLiteral("−"), QStringLiteral("Diminuir zoom"),
                                     QKeySequence(Qt::CTRL | Qt::Key_Minus));
    auto *zoomInButton = toolButton(this, QStringLiteral("+"), QStringLiteral("Aumentar zoom"),
                                    QKeySequence(Qt::CTRL | Qt::Key_Plus));
    auto *fit = toolButton(this, QStringLiteral("Ajustar à largura"),
                           QStringLiteral("Ajustar à largura"), QKeySequence(Qt::CTRL | Qt::Key_0));
    auto *findButton = toolButton(this, QStringLiteral("Localizar próximo"),
                                  QStringLiteral("Localizar próximo"), QKeySequence(Qt::Key_F3));
    auto *print = toolButton(this, QStringLiteral("Imprimir..."), QStringLiteral("Imprimir"),
                             QKeySequence(Qt::CTRL | Qt::Key_P));
    auto *save = toolButton(this, QStringLiteral("Salvar PDF..."),
                            QStringLiteral("Salvar como PDF"), QKeySequence(Qt::CTRL | Qt::Key_S));
    auto *close
        = toolButton(this, QStringLiteral("Fechar"), QStringLiteral("Fechar"), QKeySequence());

    m_pageBox->setAccessibleName(QStringLiteral("Página"));
    m_search->setPlaceholderText(QStringLiteral("Localizar texto"));
    m_search->setAccessibleName(QStringLiteral("Localizar texto"));
    m_zoomLabel->setAccessibleName(QStringLiteral("Zoom"));
    // The page takes the focus, so that a screen reader reaches its text from the keyboard.
    // The scroll area itself needs none: the keys the page leaves scroll it.
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_search->setClearButtonEnabled(true);
    // The clear action exists once the clear button is enabled, and is found by the object name Qt
    // gives it internally. Should that name change, the block is skipped and only the Portuguese
    // label is lost.
    if (auto *clear = m_search->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"))) {
        clear->setText(QStringLiteral("Limpar texto"));
        for (QObject *shown : clear->associatedObjects()) {
            if (auto *button = qobject_cast<QWidget *>(shown))
                button->setAccessibleName(clear->text());
        }
    }
    auto *findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        m_search->setFocus();
        // With the old text selected, typing replaces it.
        m_search->selectAll();
    });

    // Room for 20 wide characters of the searched text, the clear button and the frame.
    m_search->setMinimumWidth(m_search->fontMetrics().horizontalAdvance(QString(20, u'M'))
                              + 2 * m_search->sizeHint().height());

    // Two rows, pages and zoom above, search and output below, so that the window fits a
    // small screen and the search box keeps its room.
    auto *pagesRow = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(first), static_cast<QWidget *>(previous)})
        pagesRow->addWidget(w);
    pagesRow->addWidget(new QLabel(QStringLiteral("Página"), this));
    pagesRow->addWidget(m_pageBox);
    pagesRow->addWidget(m_pageTotal);
    for (QWidget *w : {static_cast<QWidget *>(next), static_cast<QWidget *>(last),
                       static_cast<QWidget *>(zoomOutButton), static_cast<QWidget *>(m_zoomLabel),
                       static_cast<QWidget *>(zoomInButton), static_cast<QWidget *>(fit)})
        pagesRow->addWidget(w);
    pagesRow->addStretch();
    auto *outputRow = new QHBoxLayout;
    outputRow->addWidget(m_search);
    outputRow->addWidget(findButton);
    outputRow->addStretch();
    outputRow->addWidget(print);
    outputRow->addWidget(save);
    outputRow->addWidget(close);

    // The label is stretched over a viewport larger than the page, where this centres the page; a
    // larger page gets scroll bars instead.
    m_view->setAlignment(Qt::AlignCenter);
    // The scroll area takes ownership of the label, which was created without a parent.
    m_scroll->setWidget(m_view);
    m_scroll->setWidgetResizable(true);
    m_scroll->setBackgroundRole(QPalette::Dark);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(pagesRow);
    layout->addLayout(outputRow);
    layout->addWidget(m_scroll, 1);

    // Tab goes as the eye reads: the rows left to right, then the page.
    const QList<QWidget *> tabOrder{first,         previous,     m_pageBox, next,     last,
                                    zoomOutButton, zoomInButton, fit,       m_search, findButton,
                                    print,         save,         close,     m_view};
    // Each call links one pair, so the pairs have to be set in list order to form a single chain.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    connect(first, &QToolButton::clicked, this, [this] { showPage(1); });
    // No check for the ends is needed: on page 1 this asks for 0, which showPage() clamps back to
    // 1 and then ignores as the page already shown.
    connect(previous, &QToolButton::clicked, this, [this] { showPage(currentPage() - 1); });
    connect(next, &QToolButton::clicked, this, [this] { showPage(currentPage() + 1); });
    connect(last, &QToolButton::clicked, this, [this] { showPage(pageCount()); });
    connect(zoomInButton, &QToolButton::clicked, this, &ReportPreview::zoomIn);
    connect(zoomOutButton, &QToolButton::clicked, this, &ReportPreview::zoomOut);
    connect(fit, &QToolButton::clicked, this, &ReportPreview::fitWidth);
    connect(m_pageBox, &QSpinBox::valueChanged, this, &ReportPreview::showPage);
    // Shared by the button and the Enter key. An empty box does nothing; the message appears when
    // findNext() has gone through the whole document without a match.
    auto find = [this] {
        if (!m_search->text().isEmpty() && !findNext(m_search->text()))
            QMessageBox::information(
                this, windowTitle(),
                QStringLiteral("O texto \"%1\" não foi encontrado.").arg(m_search->text()));
    };
    connect(findButton, &QToolButton::clicked, this, find);
    connect(m_search, &QLineEdit::returnPressed, this, find);
    connect(print, &QToolButton::clicked, this, &ReportPreview::printInteractive);
    connect(save, &QToolButton::clicked, this, &ReportPreview::saveAsPdfInteractive);
    connect(close, &QToolButton::clicked, this, &QDialog::accept);
    // With no document yet, this sets the page box to 0, the total to 0 and the label to the
    // initial zoom.
    updateControls();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::setDocument(FilledPages pages,
                                const PageSetup &setup,
                                const PdfDocumentInfo &info)
{
    m_pages = std::move(pages);
    m_setup = setup;
    m_info = info;
    m_page = 0;
    // These index into the previous document; kept, they could make render() reach for a run the
    // new pages do not have. The zoom is carried over.
    m_matchPage = m_matchRun = -1;
    setWindowTitle(QStringLiteral("Visualizar relatório - %1").arg(info.title));
    updateControls();
    render();
}

int ReportPreview::pageCount() const
{
    return int(m_pages.size());
}

int ReportPreview::currentPage() const
{
    return m_pages.isEmpty() ? 0 : m_page + 1;
}

void ReportPreview::showPage(int number)
{
    // Also protects the clamp below, whose upper bound must not be less than 1.
    if (m_pages.isEmpty())
        return;
    const int page = std::clamp(number, 1, pageCount()) - 1;
    // The same page is not painted again, unless the label holds no pixmap yet.
    if (page == m_page && !m_view->pixmap().isNull())
        return;
    // The last match is kept: its mark shows again when its page comes back, and findNext() goes
    // on from it rather than from the page shown.
    m_page = page;
    updateControls();
    render();
}

double ReportPreview::zoom() const
{
    return m_zoom;
}

void ReportPreview::setZoom(double zoom)
{
    // The zoom buttons and fitWidth() come through here too, so the limits hold for them as well:
    // 3.5 * 1.25 = 4.375 becomes 4.
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    updateControls();
    render();
}

void ReportPreview::zoomIn()
{
    setZoom(m_zoom * 1.25);
}

void ReportPreview::zoomOut()
{
    // The inverse of zoomIn(), so one step in and one out return to the same zoom, unless a limit
    // cut the step: 3.5 goes in to 4 and out to 3.2.
    setZoom(m_zoom / 1.25);
}

void ReportPreview::fitWidth()
{
    // The page's width in pixels at zoom 1, so the quotient below is the zoom itself. For A4 in a
    // 900 pixel viewport: (900 - 24) / 794 is about 1.10, with the 24 pixels left as a border.
    const double pageWidthPx = m_setup.pageSizeMm().width() / 25.4 * kScreenDpi;
    const int available = m_scroll->viewport()->width() - 24;
    setZoom(available / pageWidthPx);
}

bool ReportPreview::findNext(const QString &text)
{
    if (text.isEmpty() || m_pages.isEmpty())
        return false;
    // Goes on with the run after the last match, or starts at the first run of the page shown when
    // there is none. Runs are searched one by one, so a text spread over two runs does not match.
    int page = m_matchPage >= 0 ? m_matchPage : m_page;
    int run = m_matchPage >= 0 ? m_matchRun + 1 : 0;
    // One round more than there are pages, because the first may start in the middle of its page.
    // With three pages and a match on the second, the order is the rest of the second, the third,
    // the first, then the second from its top, which finds a sole match again.
    for (int visited = 0; visited <= pageCount(); ++visited) {
        const QList<TextRun> &runs = m_pages.at(page).texts;
        for (; run < runs.size(); ++run) {
            if (runs.at(run).text.contains(text, Qt::CaseInsensitive)) {
                // Set before render(), which paints the mark from these two.
                m_matchPage = page;
                m_matchRun = run;
                m_page = page;
                updateControls();
                render();
                const QRectF box = runs.at(run).box;
                // Leaves out the device pixel ratio that render() includes, because widgets scroll
                // in logical pixels. At zoom 1, 100 mm is about 378 pixels.
                const double scale = m_zoom * kScreenDpi / 25.4;
                // Brings the middle of the match into view with margins of 50 pixels sideways and
                // 100 up and down, so that some context shows around it.
                m_scroll->ensureVisible(int(box.center().x() * scale),
                                        int(box.center().y() * scale), 50, 100);
                return true;
            }
        }
        page = (page + 1) % pageCount();
        run = 0;
    }
    // Forgetting the match and painting again removes the old mark. The page stays, and the next
    // search starts from it.
    m_matchPage = m_matchRun = -1;
    render();
    return false;
}

void ReportPreview::saveAsPdf(const QString &path)
{
    // An Error from the writer goes on to the caller; saveAsPdfInteractive() shows it.
    writePagesPdf(m_pages, m_setup, m_info, path);
}

void ReportPreview::saveAsPdfInteractive()
{
    // A save command, when set, replaces the dialog and the writing below. It runs outside the
    // try, so its errors are its own to handle.
    if (m_saveCommand) {
        m_saveCommand();
        return;
    }
    QFileDialog dialog(this, QStringLiteral("Salvar relatório como PDF"), QString(),
                       QStringLiteral("Documento PDF (*.pdf)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    prepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (hostServices().execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString path = dialog.selectedFiles().constFirst();
    // Typed without the ending, laudo becomes laudo.pdf; laudo.PDF stays as it is.
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QLatin1String(".pdf");
    // A failed save ends in a message and leaves the preview open, so that another path can be
    // tried.
    try {
        saveAsPdf(path);
    } catch (const Error &error) {
        QMessageBox::warning(this, windowTitle(), error.message());
    }
}

void ReportPreview::printInteractive()
{
    // Inside the preview's own event loop: the error is shown here, not thrown on.
    try {
        PagePrinting(m_pages, m_setup, m_info.title).printInteractively(this);
    } catch (const Error &error) {
        hostServices().showError(error.message());
    }
}

void ReportPreview::render()
{
    if (m_pages.isEmpty()) {
        // Setting a text drops the label's pixmap, so showPage() does not take an old page for a
        // painted one. Returning here also keeps m_page from indexing an empty list.
        m_view->setText(QStringLiteral("O relatório não tem páginas."));
        m_view->setAccessibleName(m_view->text());
        return;
    }
    const FilledPage &page = m_pages.at(m_page);
    m_view->setAccessibleName(
        QStringLiteral("Página %1 de %2").arg(currentPage()).arg(pageCount()));
    // The pixmap has no text of its own, so a screen reader gets the page's words from here.
    m_view->setAccessibleDescription(readingText(page));
    // The image is made in physical pixels to stay sharp. At zoom 1 on a screen of ratio 2 that is
    // 192 dpi, about 7.56 pixels per millimetre, or 1587 by 2245 for A4.
    const double dpi = kScreenDpi * m_zoom * devicePixelRatioF();
    const double unitsPerMm = dpi / 25.4;
    QImage image(
        QSize(qRound(page.sizeMm.width() * unitsPerMm), qRound(page.sizeMm.height() * unitsPerMm)),
        QImage::Format_ARGB32_Premultiplied);
    // QImage takes its resolution per metre: 96 dpi is 3780.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    // A new QImage holds undefined pixels, and the page's primitives need not cover them all.
    image.fill(Qt::white);
    QPainter painter(&image);
    drawPage(painter, page, unitsPerMm);
    // The mark goes over the finished page in a translucent colour, which leaves the text below
    // readable.
    if (m_matchPage == m_page && m_matchRun >= 0) {
        const QRectF box = page.texts.at(m_matchRun).box;
        painter.fillRect(QRectF(box.topLeft() * unitsPerMm, box.size() * unitsPerMm),
                         QColor(255, 200, 0, 110));
    }
    painter.end();
    // Set only after painting: a painter begun on an image with a ratio applies it too, and the
    // page would be scaled twice.
    image.setDevicePixelRatio(devicePixelRatioF());
    m_view->setPixmap(QPixmap::fromImage(image));
}

void ReportPreview::updateControls()
{
    // Changing the range or the value emits valueChanged, which is connected to showPage();
    // without the blocker, an update would change the page and come back in here.
    const QSignalBlocker blocker(m_pageBox);
    // Without pages the range is 0 to 1, so that the box can show the 0 of currentPage();
    // otherwise 0 cannot be entered.
    m_pageBox->setRange(m_pages.isEmpty() ? 0 : 1, std::max(1, pageCount()));
    m_pageBox->setValue(currentPage());
    m_pageTotal->setText(QStringLiteral("de %1").arg(pageCount()));
    m_zoomLabel->setText(QStringLiteral("%1%").arg(qRound(m_zoom * 100)));
}

} // namespace ntr
