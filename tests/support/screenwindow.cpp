/*
 * Hosts the screen under test in a real main window with an MDI area, so it opens and closes as in
 * the application. The screen lives in globals, which is why the destructor has to close it and
 * reset them for the next test.
 */
#include "tests/support/screenwindow.h"

#include "ntr60000/shell/moduleentry.h"

#include <QCoreApplication>
#include <QMdiSubWindow>
#include <QTest>

namespace ntr60000::test {

ScreenWindow::ScreenWindow(ntr::test::RecordingHost &host)
{
    m_mainWindow.setCentralWidget(m_area);
    m_mainWindow.resize(1100, 700);
    host.mainWindowWidget = &m_mainWindow;
}

ScreenWindow::~ScreenWindow()
{
    // Closing comes first because close() does nothing once boStCriado is false.
    close();
    boStCriado = false;
}

bool ScreenWindow::show()
{
    m_mainWindow.show();
    m_mainWindow.activateWindow();
    return QTest::qWaitForWindowActive(&m_mainWindow);
}

TfrmFichEtiq *ScreenWindow::open()
{
    IniProc();
    return frmFichEtiq;
}

void ScreenWindow::close()
{
    if (frmFichEtiq && boStCriado)
        frmFichEtiq->subWindow()->close();
    // Deferred deletions normally wait for the event loop; delivering them now destroys what was
    // closed before the caller goes on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace ntr60000::test
