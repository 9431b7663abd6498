#pragma once

#include "ntr60000/shell/tfrmfichetiq.h"
#include "tests/support/recordinghost.h"

#include <QMainWindow>
#include <QMdiArea>

namespace ntr60000::test {

/**
 * The host's main window with its MDI area, in which the package entry opens the screen. It
 * becomes the recording host's main window; what it opened is closed when it goes.
 */
class ScreenWindow
{
public:
    explicit ScreenWindow(ntr::test::RecordingHost &host);
    ~ScreenWindow();
    ScreenWindow(const ScreenWindow &) = delete;
    ScreenWindow &operator=(const ScreenWindow &) = delete;

    /** Shows the window and waits until it is active; false if it never becomes active. */
    bool show();

    /** IniProc, as the host's menu entry calls it; returns the screen it made current. */
    TfrmFichEtiq *open();

    /** Closes the screen's window as the user would, and lets Qt free it. */
    void close();

    QMainWindow &mainWindow() { return m_mainWindow; }
    QMdiArea *area() const { return m_area; }

private:
    QMainWindow m_mainWindow;
    QMdiArea *m_area = new QMdiArea;
};

} // namespace ntr60000::test
