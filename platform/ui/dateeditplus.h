#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/ui/maskedit.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

QT_BEGIN_NAMESPACE
class QAction;
QT_END_NAMESPACE

namespace ntr {

/**
 * A date field: a masked edit "99/99/9999" (dd/mm/aaaa) with a calendar button at its right
 * (Qt::NoFocus, so it runs no exit); Alt+Down or F4 opens the calendar from the keyboard.
 * Entering it selects the whole date, as in any TMaskEdit. Empty is allowed. A valid date is
 * drawn in ValidDateColor and its weekday name (NomeSemana, Sunday first) is shown as the
 * field's tool tip. To assistive technologies an untouched field reads empty, not "//".
 */
class NTRPLATFORM_EXPORT TDateEditPlus : public TMaskEdit
{
    Q_OBJECT

public:
    explicit TDateEditPlus(QWidget *parent = nullptr);

    void setValidDateColor(const QColor &color);
    const QColor &validDateColor() const { return m_validColor; }
    /** Seven names, Sunday first; any other count throws ntr::Error. */
    void setNomeSemana(const QStringList &names);
    const QStringList &nomeSemana() const { return m_weekdayNames; }
    /** False (the default): dates carry no time of day. */
    void setSaveTime(bool on) { m_saveTime = on; }

    /** The text as typed; "" when no digit was typed (an untouched field tests EmptyString). */
    QString Text() const;
    /** The date shown at midnight (with SaveTime, the time last set); the zero date-time when
     *  the field is empty or holds no valid date. */
    QDateTime GetDate() const;
    /** Shows date as dd/MM/yyyy; a null or zero date-time empties the field. */
    void SetDate(const QDateTime &date);
    /**
     * Returns normally for an empty field or a valid date. For an impossible or half-typed date
     * it puts the focus on this field and throws UserError "Data inválida: <text>. ...".
     */
    void CheckValidDate();

    /** Weekday name of the valid date shown; empty otherwise. */
    QString weekdayName() const;
    /** The calendar button at the field's right. */
    QAction *calendarAction() const { return m_calendarAction; }
    /** What the calendar button is called to a screen reader ("Escolher data inicial"). */
    void setCalendarName(const QString &name);
    /** The date as a screen reader reads it: "" when no digit is typed, else as shown. */
    QString spokenText() const;
    /** Opens the calendar popup on the date shown (today when none). */
    void showCalendar();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::optional<QDate> typedDate() const;
    void refreshLook();

    QAction *m_calendarAction;
    QColor m_validColor = Qt::blue;
    QStringList m_weekdayNames;
    bool m_saveTime = false;
    QTime m_time;
};

} // namespace ntr
