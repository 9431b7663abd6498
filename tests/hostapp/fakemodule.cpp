// A stand-in screen module for the host's loader tests.
#include <QByteArray>
#include <QtGlobal>

#ifdef NTR_FAKE_WITH_ENTRY
extern "C" Q_DECL_EXPORT void IniProc()
{
    qputenv("NTR_FAKE_INIPROC_CALLS",
            QByteArray::number(qEnvironmentVariableIntValue("NTR_FAKE_INIPROC_CALLS") + 1));
}
#else
extern "C" Q_DECL_EXPORT void CriaOutraTela() {}
#endif
