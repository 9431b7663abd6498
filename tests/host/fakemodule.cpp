// Stand-in screen modules for the host's loader tests: each carries the plugin metadata of
// tstmodule.json.in (name and version set by CMake); only one has the entry IniProc.
#include <QByteArray>
#include <QObject>
#include <QtGlobal>

class FakeModulePlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "br.com.ntr.ScreenModule" FILE "tstmodule.json")
};

#ifdef NTR_FAKE_WITH_ENTRY
extern "C" Q_DECL_EXPORT void IniProc()
{
    qputenv("NTR_FAKE_INIPROC_CALLS",
            QByteArray::number(qEnvironmentVariableIntValue("NTR_FAKE_INIPROC_CALLS") + 1));
}
#else
extern "C" Q_DECL_EXPORT void CriaOutraTela() {}
#endif

#include "fakemodule.moc"
