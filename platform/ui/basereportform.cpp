#include "platform/ui/basereportform.h"

#include "platform/ui/errorboundary.h"
#include "platform/ui/maskedit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace ntr {

namespace {

/**
 * The screen and report code labels have fixed widths that fit an 8-point bitmap font; a
 * point smaller keeps the codes whole in the scalable fonts installed instead.
 */
QFont codeLabelFont()
{
    QFont font;
    font.setPointSize(7);
    return font;
}

constexpr int defaultClientWidth = 470;
constexpr int defaultClientHeight = 223;
constexpr int menuHeight = 27;

// A field's key press is a typed character: printable keys, Backspace, Enter and Esc, whether
// or not the field then takes them. Cursor, function and
// modifier keys, Delete and the focus moves are none.
bool isFieldKeyPress(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return false;
    default:
        return !event.text().isEmpty();
    }
}

/**
 * Swallows the mouse press (and its release) that moved the focus into control when the exit
 * of the control left put the focus back: the press is delivered right after the focus move.
 * Gone as soon as the event loop takes its next event.
 */
class RefusedClick : public QObject
{
public:
    explicit RefusedClick(QWidget *control)
        : QObject(control)
    {
        control->installEventFilter(this);
        QTimer::singleShot(0, control, [this] { delete this; });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            return true;
        default:
            return false;
        }
    }
};

/**
 * Alt with a letter is a mnemonic, never a typed character; AltGr (Ctrl+Alt on some systems)
 * types the third symbol of a key and stays a character.
 */
bool isUnboundMnemonic(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers held = event.modifiers();
    return held.testFlag(Qt::AltModifier) && !held.testFlag(Qt::ControlModifier)
           && !event.text().isEmpty();
}

} // namespace

QString withoutMnemonic(const QString &caption)
{
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "&&" stands for one ampersand; a single one marks the next letter.
        if (caption.at(i) == u'&' && ++i == caption.size())
            break;
        plain.append(caption.at(i));
    }
    return plain;
}

QStringList reportScreenFontFamilies()
{
    return {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
            QStringLiteral("DejaVu Sans")};
}

TfrmDadosGerRel::TfrmDadosGerRel(QWidget *parent)
    : QWidget(parent)
{
    buildComponents();
    connect(qApp, &QApplication::focusChanged, this, &TfrmDadosGerRel::focusChanged);
}

TfrmDadosGerRel::~TfrmDadosGerRel()
{
    // No handler may run while the form goes: the screen's part is already destroyed. The
    // children go first, while the handler tables they unregister from still exist.
    disconnect(qApp, nullptr, this, nullptr);
    if (m_area)
        disconnect(m_area, nullptr, this, nullptr);
    m_exitHandlers.clear();
    m_keyHandlers.clear();
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

void TfrmDadosGerRel::buildComponents()
{
    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    grbDadosRel->setGeometry(0, 0, defaultClientWidth, defaultClientHeight - menuHeight);

    panRelat = new QFrame(grbDadosRel);
    panRelat->setObjectName(QStringLiteral("panRelat"));
    panRelat->setGeometry(2, 12, 466, 33);
    cbbReportNames = new QComboBox(panRelat);
    cbbReportNames->setObjectName(QStringLiteral("cbbReportNames"));
    cbbReportNames->setGeometry(8, 6, 389, 21);
    cbbReportNames->setToolTip(QStringLiteral("Modelo de relatório"));
    cbbReportNames->setAccessibleName(QStringLiteral("Modelo de relatório"));
    lblCodTela = new QLabel(panRelat);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setGeometry(405, 10, 49, 13);
    lblCodTela->setFont(codeLabelFont());

    bvlSeparator = new QFrame(grbDadosRel);
    bvlSeparator->setObjectName(QStringLiteral("bvlSeparator"));
    bvlSeparator->setFrameShape(QFrame::HLine);
    bvlSeparator->setFrameShadow(QFrame::Sunken);
    bvlSeparator->setGeometry(2, 46, 466, 2);

    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    panMenu->setGeometry(0, defaultClientHeight - menuHeight, defaultClientWidth, menuHeight);

    struct Command
    {
        QToolButton *&button;
        const char *name;
        QString caption;
        QKeySequence shortcut;
        void (TfrmDadosGerRel::*handler)(QObject *);
    };
    const Command commands[] = {
        {sbtPreview, "sbtPreview", QStringLiteral("&Visualizar"), QKeySequence(Qt::Key_F9),
         &TfrmDadosGerRel::sbtPreviewClick},
        {sbtPrint, "sbtPrint", QStringLiteral("I&mprimir"), QKeySequence(Qt::CTRL | Qt::Key_P),
         &TfrmDadosGerRel::sbtPrintClick},
        {sbtSalvarComo, "sbtSalvarComo", QStringLiteral("Salvar &Como"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &TfrmDadosGerRel::sbtSalvarComoClick},
        {sbtReportEdit, "sbtReportEdit", QStringLiteral("Editar &Relatório"),
         QKeySequence(Qt::CTRL | Qt::Key_E), &TfrmDadosGerRel::sbtReportEditClick},
    };
    int left = 2;
    for (const Command &command : commands) {
        auto *button = new QToolButton(panMenu);
        command.button = button;
        button->setObjectName(QString::fromLatin1(command.name));
        button->setText(command.caption);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(QStringLiteral("%1 (%2)").arg(
            withoutMnemonic(command.caption), command.shortcut.toString(QKeySequence::NativeText)));
        const int width = button->sizeHint().width();
        button->setGeometry(left, 2, width, menuHeight - 4);
        left += width + 2;
        connectCommand(button, command.handler);
        // Shortcuts belong to this form, so two open screens never compete for them.
        auto *shortcut = new QShortcut(command.shortcut, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, button, &QToolButton::click);
    }
    lblCodRel = new QLabel(panMenu);
    lblCodRel->setObjectName(QStringLiteral("lblCodRel"));
    lblCodRel->setGeometry(355, 7, 37, 13);
    lblCodRel->setFont(codeLabelFont());

    ppmEditReport = new QMenu(this);
    ppmEditReport->setObjectName(QStringLiteral("ppmEditReport"));
    ppmSalvarRelatorio = new QMenu(this);
    ppmSalvarRelatorio->setObjectName(QStringLiteral("ppmSalvarRelatorio"));

    setFixedSize(defaultClientWidth, defaultClientHeight);
}

void TfrmDadosGerRel::connectCommand(QToolButton *button,
                                     void (TfrmDadosGerRel::*handler)(QObject *))
{
    connect(button, &QToolButton::clicked, this,
            [this, button, handler] { runGuarded([&] { (this->*handler)(button); }); });
}

void TfrmDadosGerRel::attachTo(QMdiArea *area)
{
    m_area = area;
    if (!area)
        return;
    m_subWindow
        = area->addSubWindow(this, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                       | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                                       | Qt::WindowCloseButtonHint);
    // The close handler decides whether the window goes; closeEvent frees it.
    m_subWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    m_subWindow->adjustSize();
    connect(area, &QMdiArea::subWindowActivated, this, &TfrmDadosGerRel::subWindowActivated);
}

void TfrmDadosGerRel::runCreate()
{
    try {
        FormCreate(this);
    } catch (...) {
        QWidget *outer = m_subWindow ? static_cast<QWidget *>(m_subWindow.data()) : this;
        delete outer; // deletes this form too; nothing of it may be touched afterwards
        throw;
    }
}

QMdiSubWindow *TfrmDadosGerRel::subWindow() const
{
    return m_subWindow;
}

void TfrmDadosGerRel::showNormal()
{
    if (!m_subWindow) {
        QWidget::showNormal();
        return;
    }
    m_subWindow->showNormal();
    if (auto *area = qobject_cast<QMdiArea *>(m_area.data()))
        area->setActiveSubWindow(m_subWindow);
}

void TfrmDadosGerRel::setClientSize(int width, int height)
{
    setFixedSize(width, height);
    if (m_subWindow)
        m_subWindow->adjustSize();
}

void TfrmDadosGerRel::FormCreate(QObject *) {}

void TfrmDadosGerRel::FormActivate(QObject *) {}

void TfrmDadosGerRel::FormClose(QObject *, CloseAction &Action)
{
    Action = caFree;
}

void TfrmDadosGerRel::subWindowActivated(QMdiSubWindow *window)
{
    if (!window)
        return; // the area lost its active child for a moment (a modal box, the area closing)
    if (window != m_subWindow) {
        m_active = false;
        return;
    }
    if (m_active)
        return;
    m_active = true;
    runGuarded([this] { FormActivate(this); });
}

void TfrmDadosGerRel::closeEvent(QCloseEvent *event)
{
    CloseAction action = caHide;
    runGuarded([&] { FormClose(this, action); });
    switch (action) {
    case caNone:
        event->ignore();
        break;
    case caHide:
        event->ignore();
        (m_subWindow ? static_cast<QWidget *>(m_subWindow.data()) : this)->hide();
        break;
    case caMinimize:
        event->ignore();
        (m_subWindow ? static_cast<QWidget *>(m_subWindow.data()) : this)->showMinimized();
        break;
    case caFree:
        event->accept();
        m_active = false;
        if (m_subWindow)
            m_subWindow->deleteLater();
        else
            deleteLater();
        break;
    }
}

void TfrmDadosGerRel::onExit(QWidget *control, std::function<void()> handler)
{
    m_exitHandlers.insert(control, std::move(handler));
    connect(control, &QObject::destroyed, this,
            [this](QObject *gone) { m_exitHandlers.remove(static_cast<QWidget *>(gone)); });
}

void TfrmDadosGerRel::onKeyPress(QWidget *edit, std::function<void(QKeyEvent &)> handler)
{
    if (!m_keyHandlers.contains(edit)) {
        edit->installEventFilter(this);
        connect(edit, &QObject::destroyed, this,
                [this](QObject *gone) { m_keyHandlers.remove(gone); });
    }
    m_keyHandlers.insert(edit, std::move(handler));
}

void TfrmDadosGerRel::onChange(QLineEdit *edit, std::function<void()> handler)
{
    connect(edit, &QLineEdit::textChanged, this,
            [handler = std::move(handler)] { runGuarded(handler); });
}

void TfrmDadosGerRel::onRadioClick(QRadioButton *button, std::function<void()> handler)
{
    connect(button, &QRadioButton::toggled, this, [handler = std::move(handler)](bool on) {
        if (on)
            runGuarded(handler);
    });
}

void TfrmDadosGerRel::onClick(QAbstractButton *button, std::function<void()> handler)
{
    connect(button, &QAbstractButton::clicked, this,
            [handler = std::move(handler)] { runGuarded(handler); });
}

QWidget *TfrmDadosGerRel::activeControl() const
{
    return m_activeControl;
}

bool TfrmDadosGerRel::eventFilter(QObject *watched, QEvent *event)
{
    const bool keyPress = event->type() == QEvent::KeyPress;
    if (!keyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (isShortcut(*key, watched)) {
        // Left unaccepted, the override lets the shortcut run; a line edit would otherwise
        // keep Ctrl+E as "end of line". Neither is a key typed into the field.
        key->ignore();
        return true;
    }
    // An Alt+letter that no caption of this window answers reaches no field as a letter.
    if (keyPress && isUnboundMnemonic(*key))
        return true;
    const auto found = m_keyHandlers.constFind(watched);
    if (!keyPress || found == m_keyHandlers.cend() || !isFieldKeyPress(*key))
        return QWidget::eventFilter(watched, event);
    // The handler accepts the event to swallow the key; otherwise the field handles it.
    const std::function<void(QKeyEvent &)> handler = found.value();
    key->ignore();
    runGuarded([&] { handler(*key); });
    const bool swallowed = key->isAccepted();
    key->accept();
    return swallowed;
}

bool TfrmDadosGerRel::isShortcut(const QKeyEvent &key, QObject *control) const
{
    const QKeySequence pressed(
        QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    const QList<QShortcut *> shortcuts = findChildren<QShortcut *>();
    return std::any_of(shortcuts.cbegin(), shortcuts.cend(), [&](const QShortcut *shortcut) {
        // The form's own, or one of the control itself (a search's F2).
        const QObject *owner = shortcut->parent();
        return shortcut->isEnabled() && (owner == this || owner == control)
               && shortcut->keys().contains(pressed);
    });
}

QWidget *TfrmDadosGerRel::controlFor(QWidget *widget) const
{
    for (QWidget *w = widget; w && w != this; w = w->parentWidget()) {
        if (m_exitHandlers.contains(w) || m_keyHandlers.contains(w))
            return w;
    }
    return widget;
}

void TfrmDadosGerRel::focusChanged(QWidget *old, QWidget *now)
{
    // Focus passing through null, or to another window (a message box, a dialog, a popup, the
    // other child windows), changes no control of this form.
    if (!now || !isAncestorOf(now))
        return;
    // The form's shortcuts come before what the control would make of their keys.
    now->installEventFilter(this);
    QWidget *receiver = controlFor(now);
    QWidget *previous = m_activeControl;
    m_activeControl = receiver;
    // While a message or dialog is up the user cannot reach this form: a move then is the
    // window system's. So is the window coming back after the message of a refused exit,
    // wherever the focus lands: dismissing the message would otherwise run the exit, and show
    // the message, again and again.
    const bool underModal = QApplication::activeModalWidget() != nullptr;
    const bool backFromAnotherWindow = !old || !isAncestorOf(old);
    const bool afterRefusal = backFromAnotherWindow && previous && previous == m_refusedExit;
    if (!underModal && (!backFromAnotherWindow || receiver == m_refusedExit))
        m_refusedExit = nullptr;
    // A move made while a handler runs is the program's (putting the focus back, a failed
    // check focusing its control, placing the user): it is no exit of the user's.
    if (insideGuard() || !previous || previous == receiver || underModal || afterRefusal)
        return;
    // Disabling the focused control makes Qt hand the focus on; the user never left the
    // control, so that move is no exit.
    if (!previous->isEnabled())
        return;
    const auto found = m_exitHandlers.constFind(previous);
    if (found == m_exitHandlers.cend())
        return;
    const std::function<void()> handler = found.value();
    runGuarded(handler);
    if (QApplication::focusWidget() != now) {
        // The exit kept the user in its control: the click that tried to leave lands nowhere,
        // so no button stays drawn pressed and no list opens behind the message.
        m_refusedExit = previous;
        new RefusedClick(now);
        return;
    }
    // The exit belongs to the move into the receiver; what it wrote there is selected too.
    if (auto *edit = qobject_cast<TMaskEdit *>(receiver))
        edit->completeEntry();
}

void TfrmDadosGerRel::setReportNames(const QList<QPair<QString, QString>> &codesAndTitles)
{
    cbbReportNames->clear();
    for (const auto &[code, title] : codesAndTitles)
        cbbReportNames->addItem(title, code);
    if (cbbReportNames->count() > 0)
        cbbReportNames->setCurrentIndex(0);
}

QString TfrmDadosGerRel::selectedReportCode() const
{
    return cbbReportNames->currentData().toString();
}

void TfrmDadosGerRel::setReportDataSource(DataSource *source)
{
    m_reportDataSource = source;
}

DataSource *TfrmDadosGerRel::reportDataSource() const
{
    return m_reportDataSource;
}

} // namespace ntr
