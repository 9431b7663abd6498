#include "platform/ui/dateeditplus.h"

#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "platform/ui/drawnicon_p.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace ntr {

namespace {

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
        setAttribute(Qt::WA_DeleteOnClose);
        m_calendar->setGridVisible(true);
        m_calendar->setFirstDayOfWeek(Qt::Sunday);
        m_calendar->setLocale(regionalLocale());
        m_calendar->setSelectedDate(start);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(m_calendar);
        connect(m_calendar, &QCalendarWidget::activated, this, [this, edit](QDate date) {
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
        m_calendar->setFocus(Qt::PopupFocusReason);
    }

private:
    QCalendarWidget *m_calendar;
};

} // namespace

TDateEditPlus::TDateEditPlus(QWidget *parent)
    : TMaskEdit(parent)
    , m_weekdayNames({QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                      QStringLiteral("Quarta"), QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                      QStringLiteral("Sábado")})
{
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
    if (names.size() != 7)
        throw Error(QStringLiteral("Os nomes dos dias da semana devem ser sete, "
                                   "começando no domingo."));
    m_weekdayNames = names;
    refreshLook();
}

QString TDateEditPlus::Text() const
{
    const QString typed = text();
    for (const QChar c : typed) {
        if (c.isDigit())
            return typed;
    }
    return QString();
}

std::optional<QDate> TDateEditPlus::typedDate() const
{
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
    return QDateTime(*date, m_saveTime && m_time.isValid() ? m_time : QTime(0, 0));
}

void TDateEditPlus::SetDate(const QDateTime &date)
{
    if (!date.isValid() || isZeroDateTime(date)) {
        m_time = QTime();
        clear();
        return;
    }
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
    colours.setColor(QPalette::Text, weekday.isEmpty()
                                         ? QApplication::palette(this).color(QPalette::Text)
                                         : m_validColor);
    setPalette(colours);
    setToolTip(weekday);
}

} // namespace ntr
