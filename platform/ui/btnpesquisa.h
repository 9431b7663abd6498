#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>

#include "platform/ntrplatform_export.h"

QT_BEGIN_NAMESPACE
class QShortcut;
QT_END_NAMESPACE

namespace ntr {

class DataSource;

/**
 * The search button: a small glyph button beside the control it serves (Associate). It takes
 * no focus, so clicking it runs no exit handler. A click runs inside the error boundary:
 * - with OnClick set, only OnClick(this);
 * - otherwise its own search, search(): OnBeforePesq(this, go) with go true (leaving go false
 *   ends the search); the rows of DataSource's data set in a SearchDialog (PickOne) titled
 *   Title, through hostServices().execDialog; no rows raises UserError(EmptyError); after the
 *   user picked a row, the data set's cursor stands on it and OnAfterPesq(this) runs. Cancel
 *   ends the search without OnAfterPesq.
 * The button takes no focus: its search is reached from the keyboard through the control it
 * serves, with F2 there, and for a radio button also with Enter, while the button is enabled.
 * Hint is the tool tip, followed by that key (Hint "Pesquisar": "Pesquisar (F2)"); Enabled is
 * QWidget's.
 */
class NTRPLATFORM_EXPORT TBtnPesquisa : public QToolButton
{
    Q_OBJECT

public:
    explicit TBtnPesquisa(QWidget *parent = nullptr);

    void setAssociate(QWidget *control);
    QWidget *associate() const { return m_associate; }
    void setTitle(const QString &title) { m_title = title; }
    const QString &title() const { return m_title; }
    void setDataSource(DataSource *source) { m_dataSource = source; }
    DataSource *dataSource() const { return m_dataSource; }
    void setEmptyError(const QString &text) { m_emptyError = text; }
    const QString &emptyError() const { return m_emptyError; }
    void setHint(const QString &hint);

    std::function<void(QObject *Sender)> OnClick;
    std::function<void(QObject *Sender, bool &go)> OnBeforePesq;
    std::function<void(QObject *Sender)> OnAfterPesq;

    /** The button's own search (see the class); throws what its steps throw. */
    void search();

private:
    void showHint();

    QPointer<QWidget> m_associate;
    QList<QPointer<QShortcut>> m_keys;
    QString m_hint;
    QString m_title;
    DataSource *m_dataSource = nullptr;
    QString m_emptyError;
};

} // namespace ntr
