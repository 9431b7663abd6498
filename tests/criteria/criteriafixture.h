#pragma once

#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/data/datasetholder.h"
#include "platform/db/dtmdbgeral.h"
#include "tests/support/recordinghost.h"
#include "tests/support/screenwindow.h"
#include "tests/support/scriptedserver.h"

#include <QDate>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace ntr60000::test {

/** A patient the scripted server knows, with its latest consultation when it has one. */
struct ScriptedPatient
{
    QString name;
    std::optional<QDate> consultation;
};

/**
 * The screen in the host's main window, with the recording host, a scripted application
 * server and a temporary SQLite database as the host's shared database:
 * - FILIAL 0001 Matriz, 0002 Norte, 0003 Sul, 0004 Leste; the operator NUTRI01 may use all
 *   but 0003;
 * - PARADIETO: 0001 "S", 0002 "s", 0003 "N", 0004 without row;
 * - TBMETOAVAL 01 IMC, 11 Circunferências.
 * The server knows the patients of `patients` in every branch.
 */
class ScreenTest : public ::testing::Test
{
protected:
    ScreenTest();
    ~ScreenTest() override;
    void SetUp() override;
    void TearDown() override;

    /** Opens the screen through the package entry; its first activation runs. */
    TfrmFichEtiq *open();
    void exec(const QString &statement);

    /** Puts the focus on field and types text, as the user would. */
    static void typeInto(QWidget *field, const QString &text);
    /** Moves the focus to next, which runs the exit of the control that had it. */
    static void moveFocusTo(QWidget *next);
    static QWidget *focused();

    int callsOf(const QString &method) const;
    /** The string arguments of the last call of method. */
    QStringList lastArguments(const QString &method) const;

    QTemporaryDir m_dir;
    ntr::TdtmDBGeral m_database;
    ntr::test::ScriptedServer m_server;
    ntr::test::RecordingHost m_host;
    ScreenWindow m_window{m_host};
    ntr::DataSetHolder *m_filter = nullptr;
    QMap<QString, ScriptedPatient> m_patients;
    TfrmFichEtiq *m_screen = nullptr;
};

} // namespace ntr60000::test
