#include "host/mainwindow.h"

#include "host/hostsettings.h"
#include "host/patientfilterdialog.h"
#include "platform/core/errors.h"
#include "platform/data/datasetholder.h"
#include "platform/hostapi/hostservices.h"
#include "platform/report/windowsize.h"
#include "platform/ui/errorboundary.h"

#include <QMdiArea>
#include <QMenuBar>
#include <QShortcut>

#include <exception>

namespace ntrhost {

namespace {

/** What the screens read from cdsFiltro: the branch and the patient in attendance. */
ntr::FieldDefs filterFields()
{
    // These names and widths match the first two fields that savePatientFilter writes, 4 for the
    // branch and 12 for the patient; keep the two in step.
    ntr::FieldDef filial;
    filial.name = QStringLiteral("CDFILIAL");
    filial.size = 4;
    ntr::FieldDef paciente;
    paciente.name = QStringLiteral("CDPACIENTE");
    paciente.size = 12;
    return {filial, paciente};
}

} // namespace

MainWindow::MainWindow(const HostSettings &settings, QWidget *parent)
    : QMainWindow(parent)
    , m_mdiArea(new QMdiArea(this))
    , m_filterHolder(new ntr::DataSetHolder(QStringLiteral("cdsFiltro"), this))
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(titleFor(settings));
    setCentralWidget(m_mdiArea);
    ntr::fitAndRememberSize(this, QStringLiteral("principal"), QSize(1024, 768));

    // No Alt+R here: the screens' "Editar Relatório" answers it; F10 opens the menu bar.
    QMenu *reports = menuBar()->addMenu(QStringLiteral("Relatórios"));
    auto *openMenus = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(openMenus, &QShortcut::activated, this, [this, reports] {
        menuBar()->setActiveAction(reports->menuAction());
        if (!reports->actions().isEmpty())
            reports->setActiveAction(reports->actions().constFirst());
    });
    QAction *ficha = reports->addAction(QStringLiteral("&Ficha de Paciente"));
    ficha->setObjectName(QStringLiteral("actFichaPaciente"));
    connect(ficha, &QAction::triggered, this, &MainWindow::openFichaPaciente);
    filterDataSet().setFieldDefs(filterFields());
    addPatientInAttendanceEntry(reports, settings.modulo);
    QMenu *windows = menuBar()->addMenu(QStringLiteral("&Janela"));
    windows->addAction(QStringLiteral("&Lado a lado"), m_mdiArea, &QMdiArea::tileSubWindows);
    windows->addAction(QStringLiteral("&Cascata"), m_mdiArea, &QMdiArea::cascadeSubWindows);
    // Ctrl+F4 closes the active screen, as in every MDI program. The child window's own menu
    // answers the desktop's close keys (Ctrl+W under X11); a second claim would make the key
    // ambiguous where they include Ctrl+F4.
    QAction *closeScreen = windows->addAction(QStringLiteral("&Fechar janela"), m_mdiArea,
                                              &QMdiArea::closeActiveSubWindow);
    closeScreen->setObjectName(QStringLiteral("actFecharJanela"));
    const QKeySequence ctrlF4(Qt::CTRL | Qt::Key_F4);
    if (!QKeySequence::keyBindings(QKeySequence::Close).contains(ctrlF4))
        closeScreen->setShortcut(ctrlF4);
    windows->addSeparator();
    windows->addAction(QStringLiteral("&Sair"), this, &QWidget::close);
}

MainWindow::~MainWindow() = default;

void MainWindow::addPatientInAttendanceEntry(QMenu *menu, quint8 module)
{
    // The screens of these modules read the patient in attendance from FILPACI.cds.
    if (module != 10 && module != 11)
        return;
    QAction *attendance = menu->addAction(QStringLiteral("Paciente em atendimento..."));
    attendance->setObjectName(QStringLiteral("actPacienteAtendimento"));
    connect(attendance, &QAction::triggered, this, [this] {
        // The result is ignored because a cancelled dialog leaves the filter as it was.
        ntr::runGuarded([this] { choosePatientInAttendance(this, filterDataSet()); });
    });
}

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
        // The opener is empty until setFichaPacienteOpener is called; choosing the menu entry
        // before that does nothing.
        if (m_fichaPacienteOpener)
            m_fichaPacienteOpener();
    } catch (const ntr::Error &error) {
        // ntr::Error comes first because it carries its text as a QString; the what() of other
        // exceptions is bytes in the local encoding and needs converting.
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
    // Branch "0001" named "Matriz" gives "0001 Matriz". A name without a code is still shown,
    // after "(não informada)".
    if (!settings.nomeFilial.isEmpty())
        filial += u' ' + settings.nomeFilial;
    // Both texts are inserted in one call, so a "%2" in the operator's name stays as it is.
    return QStringLiteral("NTR — Operador %1 — Filial %2").arg(operador, filial);
}

} // namespace ntrhost
