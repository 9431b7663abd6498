#pragma once

#include <QPointer>
#include <QString>
#include <QtGlobal>

namespace ntr60000 {
class TfrmFichEtiq;
}

// The package's exports, by their plain names, so that the host and other packages can
// resolve them from the loaded library.
extern "C" {

/** The single screen; not cleared on close (it reads null once the window is freed). */
Q_DECL_EXPORT extern QPointer<ntr60000::TfrmFichEtiq> frmFichEtiq;
/** True while the screen exists: set right after creation, cleared first thing on close. */
Q_DECL_EXPORT extern bool boStCriado;
/** True while the screen's first activation is pending. */
Q_DECL_EXPORT extern bool boPrimVez;
/** Full path of the patient filter file (set by the criteria fill). */
Q_DECL_EXPORT extern QString stPath;

/** The host's entry: opens the screen (CriaFichAnam). */
Q_DECL_EXPORT void IniProc();
/**
 * Creates the screen in the host's MDI area when none exists, then restores it to normal size
 * and shows it. Throws ntr::Error when the host has no MDI area or the creation fails.
 */
Q_DECL_EXPORT void CriaFichAnam();
}
