#include "platform/ui/btnpesquisa.h"

#include "platform/ui/drawnicon_p.h"

#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/hostapi/hostservices.h"
#include "platform/ui/datasettablemodel.h"
#include "platform/ui/errorboundary.h"
#include "platform/ui/searchdialog.h"

#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QShortcut>

namespace ntr {

namespace {

QIcon magnifierIcon(const QColor &color)
{
    return internal::drawnIcon([&color](QPainter &painter) {
        painter.setPen(QPen(color, 3.5));
        painter.drawEllipse(QRectF(4, 4, 17, 17));
        painter.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(19.5, 19.5), QPointF(28, 28));
    });
}

QKeySequence searchKey()
{
    return QKeySequence(Qt::Key_F2);
}

} // namespace

TBtnPesquisa::TBtnPesquisa(QWidget *parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setIcon(magnifierIcon(palette().color(QPalette::ButtonText)));
    setIconSize(QSize(13, 13));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setHint(QStringLiteral("Pesquisar"));
    connect(this, &QToolButton::clicked, this, [this] {
        runGuarded([this] {
            if (OnClick)
                OnClick(this);
            else
                search();
        });
    });
}

void TBtnPesquisa::setAssociate(QWidget *control)
{
    for (QShortcut *key : std::as_const(m_keys))
        delete key;
    m_keys.clear();
    m_associate = control;
    if (control) {
        QList<QKeySequence> keys{searchKey()};
        // A radio button has no use of its own for Enter: it opens the list the radio stands
        // for.
        if (qobject_cast<QRadioButton *>(control))
            keys << QKeySequence(Qt::Key_Return) << QKeySequence(Qt::Key_Enter);
        for (const QKeySequence &sequence : std::as_const(keys)) {
            auto *key = new QShortcut(sequence, control);
            key->setContext(Qt::WidgetShortcut);
            // click() does nothing while the button is disabled.
            connect(key, &QShortcut::activated, this, &QAbstractButton::click);
            m_keys << key;
        }
    }
    showHint();
}

void TBtnPesquisa::setHint(const QString &hint)
{
    m_hint = hint;
    showHint();
}

void TBtnPesquisa::showHint()
{
    setToolTip(m_associate && !m_hint.isEmpty() ? QStringLiteral("%1 (%2)").arg(
                   m_hint, searchKey().toString(QKeySequence::NativeText))
                                                : m_hint);
}

void TBtnPesquisa::search()
{
    bool go = true;
    if (OnBeforePesq)
        OnBeforePesq(this, go);
    if (!go)
        return;
    // The source is read after OnBeforePesq, so that handler can still assign it or open and fill
    // its data set. A missing data set raises Error; a closed or empty one raises UserError.
    ClientDataSet *dataSet = m_dataSource ? m_dataSource->dataSet() : nullptr;
    if (!dataSet)
        throw Error(QStringLiteral("A pesquisa \"%1\" não tem origem de dados.").arg(m_title));
    if (!dataSet->active() || dataSet->isEmpty())
        throw UserError(m_emptyError.isEmpty() ? QStringLiteral("Nenhum registro encontrado.")
                                               : m_emptyError);
    SearchDialog dialog(dataSet, m_title, SearchDialog::Mode::PickOne, window());
    if (hostServices().execDialog(dialog) != QDialog::Accepted || dialog.pickedRow() < 0)
        return;
    // The cursor moves before OnAfterPesq runs, so the handler finds the chosen record current.
    dialog.model()->moveCursorTo(dialog.pickedRow());
    if (OnAfterPesq)
        OnAfterPesq(this);
}

} // namespace ntr
