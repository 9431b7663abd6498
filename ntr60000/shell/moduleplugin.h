#pragma once

#include <QObject>

namespace ntr60000 {

/**
 * The module's plugin metadata, {"Name":"ntr60000","Version":"<NTR version>"}, which the host
 * reads before it loads the library, so that a module of another version is refused with a
 * clear message. The entry points stay IniProc and CriaFichAnam.
 */
class ModulePlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "br.com.ntr.ScreenModule" FILE "ntr60000.json")
};

} // namespace ntr60000
