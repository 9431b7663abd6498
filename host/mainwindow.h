#pragma once

#include <QMainWindow>

#include <functional>

QT_BEGIN_NAMESPACE
class QMdiArea;
class QMenu;
QT_END_NAMESPACE

namespace ntr {
class ClientDataSet;
class DataSetHolder;
} // namespace ntr

namespace ntrhost {

struct HostSettings;

/**
 * The host's main window: an MDI area that the screens open in, the "Relatórios" menu and the
 * filter data set cdsFiltro, which screens find by that object name among its children.
 */
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    /** Opens a screen; errors it throws are shown through the host services. */
    using ScreenOpener = std::function<void()>;

    explicit MainWindow(const HostSettings &settings, QWidget *parent = nullptr);
    ~MainWindow() override;

    QMdiArea *mdiArea() const { return m_mdiArea; }
    ntr::ClientDataSet &filterDataSet();

    /** What "Relatórios" → "Ficha de Paciente" runs. */
    void setFichaPacienteOpener(ScreenOpener opener);
    /** Runs the opener, showing its error (once) when it fails. */
    void openFichaPaciente();

    /** "NTR — Operador NUTRI01 — Filial 0001 Matriz". */
    static QString titleFor(const HostSettings &settings);

private:
    /** "Paciente em atendimento..." for the modules that keep a patient filter file. */
    void addPatientInAttendanceEntry(QMenu *menu, quint8 module);

    QMdiArea *m_mdiArea = nullptr;
    ntr::DataSetHolder *m_filterHolder = nullptr;
    ScreenOpener m_fichaPacienteOpener;
};

} // namespace ntrhost
