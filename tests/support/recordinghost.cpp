/*
 * Records what code asks of its host and answers dialogs from a queue, so no test waits for a
 * user. The constructor installs the object globally and the destructor leaves no host installed,
 * so lifetimes should not overlap.
 */
#include "tests/support/recordinghost.h"

#include <QDialog>

namespace ntr::test {

RecordingHost::RecordingHost()
{
    ntr::installHostServices(this);
}

RecordingHost::~RecordingHost()
{
    ntr::installHostServices(nullptr);
}

void RecordingHost::answerNextDialog(std::function<int(QDialog &)> answer)
{
    m_answers.push_back(std::move(answer));
}

void RecordingHost::showError(const QString &text)
{
    errors.append(text);
}

void RecordingHost::showBusy(QWidget *, int kind)
{
    busyEvents.append(QStringLiteral("show:%1").arg(kind));
    m_busyVisible = true;
}

void RecordingHost::setBusyProgress(const QString &text)
{
    busyEvents.append(QStringLiteral("progress:") + text);
    // The event is recorded first, so the callback already finds it in busyEvents.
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
    // The answer leaves the queue before it runs, so it may open a further dialog or queue more
    // answers.
    const std::function<int(QDialog &)> answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer(dialog);
}

} // namespace ntr::test
