#include "host/mainwindow.h"

#include "host/hostsettings.h"
#include "platform/host/datasetholder.h"
#include "platform/host/errors.h"
#include "platform/host/hostservices.h"

#include <QMdiArea>
#include <QMenuBar>

#include <exception>

namespace ntrhost {

MainWindow::MainWindow(const HostSettings &settings, QWidget *parent)
    : QMainWindow(parent)
    , m_mdiArea(new QMdiArea(this))
    , m_filterHolder(new ntr::DataSetHolder(QStringLiteral("cdsFiltro"), this))
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(titleFor(settings));
    setCentralWidget(m_mdiArea);
    resize(1024, 768);

    QMenu *reports = menuBar()->addMenu(QStringLiteral("&Relatórios"));
    QAction *ficha = reports->addAction(QStringLiteral("&Ficha de Paciente"));
    ficha->setObjectName(QStringLiteral("actFichaPaciente"));
    connect(ficha, &QAction::triggered, this, &MainWindow::openFichaPaciente);
    QMenu *windows = menuBar()->addMenu(QStringLiteral("&Janela"));
    windows->addAction(QStringLiteral("&Lado a lado"), m_mdiArea, &QMdiArea::tileSubWindows);
    windows->addAction(QStringLiteral("&Cascata"), m_mdiArea, &QMdiArea::cascadeSubWindows);
    windows->addSeparator();
    windows->addAction(QStringLiteral("&Sair"), this, &QWidget::close);
}

MainWindow::~MainWindow() = default;

ntr::ClientDataSet &MainWindow::filterDataSet()
{
    return m_filterHolder->dataSet();
}

void MainWindow::setFichaPacienteOpener(ScreenOpener opener)
{
    m_fichaPacienteOpener = std::move(opener);
}

void MainWindow::openFichaPaciente()
{
    // Entered from a menu: nothing may leave towards Qt's event loop.
    try {
        if (m_fichaPacienteOpener)
            m_fichaPacienteOpener();
    } catch (const ntr::Error &error) {
        ntr::hostServices().showError(error.message());
    } catch (const std::exception &error) {
        ntr::hostServices().showError(QString::fromLocal8Bit(error.what()));
    }
}

QString MainWindow::titleFor(const HostSettings &settings)
{
    const QString operador
        = settings.operador.isEmpty() ? QStringLiteral("(não informado)") : settings.operador;
    QString filial
        = settings.filial.isEmpty() ? QStringLiteral("(não informada)") : settings.filial;
    if (!settings.nomeFilial.isEmpty())
        filial += u' ' + settings.nomeFilial;
    return QStringLiteral("NTR — Operador %1 — Filial %2").arg(operador, filial);
}

} // namespace ntrhost
