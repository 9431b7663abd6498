/*
 * Stands in for the host during a test by recording requests and answering dialogs without showing
 * them. Scripted answers are used in the order they were queued, one per dialog. A dialog without
 * an answer is rejected and noted in errors; an answer without a dialog fails the test on
 * destruction.
 */
#include "tests/support/recordinghost.h"

#include <QDialog>

#include <gtest/gtest.h>

namespace ntr::test {

// The context gets its defaults before the object is installed, so code reaching the host never
// sees it half filled.
RecordingHost::RecordingHost()
{
    context.operador = QStringLiteral("NUTRI01");
    context.filial = QStringLiteral("0001");
    context.nomeFilial = QStringLiteral("Matriz");
    context.webPort = 0;
    ntr::installHostServices(this);
}

RecordingHost::~RecordingHost()
{
    ntr::installHostServices(nullptr);
    // An answer left over means a dialog the test counted on never opened.
    if (!m_answers.empty())
        ADD_FAILURE() << m_answers.size() << " scripted dialog answer(s) never used";
}

void RecordingHost::answerNextDialog(std::function<int(QDialog &)> answer)
{
    m_answers.push_back(std::move(answer));
}

// Recorded before the callback runs, so onError already finds the text in errors.
void RecordingHost::showError(const QString &text)
{
    errors.append(text);
    if (onError)
        onError(text);
}

void RecordingHost::showBusy(QWidget *, int kind)
{
    busyEvents.append(QStringLiteral("show:%1").arg(kind));
    m_busyVisible = true;
}

void RecordingHost::setBusyProgress(const QString &text)
{
    busyEvents.append(QStringLiteral("progress:") + text);
    if (onBusyProgress)
        onBusyProgress(text);
}

void RecordingHost::hideBusy()
{
    busyEvents.append(QStringLiteral("hide"));
    m_busyVisible = false;
}

int RecordingHost::execDialog(QDialog &dialog)
{
    if (m_answers.empty()) {
        errors.append(QStringLiteral("unexpected dialog: ") + dialog.windowTitle());
        return QDialog::Rejected;
    }
    // The answer leaves the queue before it runs, so a dialog opened from inside it takes the next
    // answer rather than the same one again. The dialog itself is never executed: the answer's
    // return value is its result code.
    const std::function<int(QDialog &)> answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer(dialog);
}

} // namespace ntr::test
