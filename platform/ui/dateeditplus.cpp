#include "platform/ui/dateeditplus.h"

#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "platform/ui/drawnicon_p.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace ntr {

namespace {

// Parsing and SetDate() share this format, and it must agree with the input mask, or dates set by
// the program would not read back.
const QString dateFormat = QStringLiteral("dd/MM/yyyy");

/** A small calendar page. */
QIcon calendarIcon(const QColor &color)
{
    return internal::drawnIcon([&color](QPainter &painter) {
        painter.setPen(QPen(color, 2.5));
        painter.drawRect(QRectF(4, 7, 24, 21));
        painter.fillRect(QRectF(4, 7, 24, 6), color);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column)
                painter.fillRect(QRectF(8 + column * 6.5, 16 + row * 6, 3.5, 3.5), color);
        }
    });
}

// The calendar popup: Enter or a click picks the date, Esc closes it.
class CalendarPopup : public QWidget
{
public:
    CalendarPopup(TDateEditPlus *edit, const QDate &start)
        : QWidget(edit, Qt::Popup)
        , m_calendar(new QCalendarWidget(this))
    {
        // showCalendar() keeps no pointer to the popup, so closing it is what frees it.
        setAttribute(Qt::WA_DeleteOnClose);
        m_calendar->setGridVisible(true);
        m_calendar->setFirstDayOfWeek(Qt::Sunday);
        m_calendar->setLocale(regionalLocale());
        m_calendar->setSelectedDate(start);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(m_calendar);
        connect(m_calendar, &QCalendarWidget::activated, this, [this, edit](QDate date) {
            // Midnight is passed on, so picking a date discards a time held from an earlier
            // SetDate().
            edit->SetDate(QDateTime(date, QTime(0, 0)));
            close();
        });
        connect(m_calendar, &QCalendarWidget::clicked, this, [this, edit](QDate date) {
            edit->SetDate(QDateTime(date, QTime(0, 0)));
            close();
        });
    }

    void showBelow(QWidget *anchor)
    {
        adjustSize();
        move(anchor->mapToGlobal(QPoint(0, anchor->height())));
        show();
        // Without the focus on the calendar, the arrow keys and Enter would not reach it.
        m_calendar->setFocus(Qt::PopupFocusReason);
    }

private:
    QCalendarWidget *m_calendar;
};

/**
 * The date field to assistive technologies: an editable text whose value and text are what
 * spokenText() says, so an untouched field reads empty rather than its mask's "//".
 */
class DateEditAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit DateEditAccessible(TDateEditPlus *edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return spoken();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.focusable = true;
        return state;
    }

    // The text interface over the spoken text: no selection, the cursor at its end.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return int(spoken().size()); }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        return spoken().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(spoken().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        return {};
    }

private:
    QString spoken() const { return static_cast<const TDateEditPlus *>(widget())->spokenText(); }
};

QAccessibleInterface *dateEditAccessible(const QString &, QObject *object)
{
    if (auto *edit = qobject_cast<TDateEditPlus *>(object))
        return new DateEditAccessible(edit);
    return nullptr;
}

} // namespace

TDateEditPlus::TDateEditPlus(QWidget *parent)
    : TMaskEdit(parent)
    , m_weekdayNames({QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                      QStringLiteral("Quarta"), QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                      QStringLiteral("Sábado")})
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(dateEditAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setInputMask(QStringLiteral("99/99/9999;_"));
    // The line edit's own action button takes no focus, so picking a date runs no exit.
    m_calendarAction = addAction(calendarIcon(palette().color(QPalette::ButtonText)),
                                 QLineEdit::TrailingPosition);
    m_calendarAction->setToolTip(QStringLiteral("Escolher no calendário"));
    connect(m_calendarAction, &QAction::triggered, this, &TDateEditPlus::showCalendar);
    connect(this, &QLineEdit::textChanged, this, &TDateEditPlus::refreshLook);
    refreshLook();
}

void TDateEditPlus::setValidDateColor(const QColor &color)
{
    m_validColor = color;
    refreshLook();
}

void TDateEditPlus::setNomeSemana(const QStringList &names)
{
    // weekdayName() indexes the list with 0 to 6 unchecked, so any other length is refused and the
    // old names stay.
    if (names.size() != 7)
        throw Error(QStringLiteral("Os nomes dos dias da semana devem ser sete, "
                                   "começando no domingo."));
    m_weekdayNames = names;
    refreshLook();
}

// An untouched mask still yields its separators, "//", so a text without digits counts as empty. A
// partial entry such as "12//" is returned as it stands.
QString TDateEditPlus::Text() const
{
    const QString typed = text();
    for (const QChar c : typed) {
        if (c.isDigit())
            return typed;
    }
    return QString();
}

void TDateEditPlus::setCalendarName(const QString &name)
{
    m_calendarAction->setText(name);
    for (QObject *shown : m_calendarAction->associatedObjects()) {
        if (auto *button = qobject_cast<QToolButton *>(shown))
            button->setAccessibleName(name);
    }
}

QString TDateEditPlus::spokenText() const
{
    return Text().isEmpty() ? QString() : displayText();
}

void TDateEditPlus::keyPressEvent(QKeyEvent *event)
{
    const bool altDown
        = event->key() == Qt::Key_Down && event->modifiers().testFlag(Qt::AltModifier);
    const bool f4 = event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier;
    if (altDown || f4) {
        showCalendar();
        return;
    }
    TMaskEdit::keyPressEvent(event);
}

std::optional<QDate> TDateEditPlus::typedDate() const
{
    // The mask admits any digits, so 31/02/2024 can be typed but fails here, as does an incomplete
    // date.
    const QDate date = QDate::fromString(text(), dateFormat);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QDateTime TDateEditPlus::GetDate() const
{
    const std::optional<QDate> date = typedDate();
    if (!date)
        return zeroDateTime();
    // Typing does not alter m_time: after SetDate() with 10/05/2024 14:30 and an edit to
    // 11/05/2024, the result is 11/05/2024 14:30 when m_saveTime is on, otherwise midnight.
    return QDateTime(*date, m_saveTime && m_time.isValid() ? m_time : QTime(0, 0));
}

void TDateEditPlus::SetDate(const QDateTime &date)
{
    if (!date.isValid() || isZeroDateTime(date)) {
        m_time = QTime();
        clear();
        return;
    }
    // The time is stored before the text changes, because textChanged handlers run inside
    // setText() and may call GetDate().
    m_time = date.time();
    setText(date.date().toString(dateFormat));
}

void TDateEditPlus::CheckValidDate()
{
    if (Text().isEmpty() || typedDate())
        return;
    putFocus(this);
    throw UserError(invalidDateText(displayText()));
}

QString TDateEditPlus::weekdayName() const
{
    const std::optional<QDate> date = typedDate();
    // Qt numbers Monday 1 to Sunday 7, while the list starts on Sunday. Sunday gives 7 % 7 = 0,
    // "Domingo", and Wednesday gives 3, "Quarta".
    return date ? m_weekdayNames.at(date->dayOfWeek() % 7) : QString();
}

void TDateEditPlus::showCalendar()
{
    const std::optional<QDate> date = typedDate();
    auto *popup = new CalendarPopup(this, date ? *date : QDate::currentDate());
    popup->showBelow(this);
}

void TDateEditPlus::refreshLook()
{
    const QString weekday = weekdayName();
    QPalette colours = palette();
    // The normal colour comes from the application palette, since the field's own palette may
    // already hold m_validColor from an earlier valid date.
    colours.setColor(QPalette::Text, weekday.isEmpty()
                                         ? QApplication::palette(this).color(QPalette::Text)
                                         : m_validColor);
    setPalette(colours);
    // An empty weekday removes the tool tip, and a tool tip set from outside is overwritten at the
    // next text change.
    setToolTip(weekday);
}

} // namespace ntr
