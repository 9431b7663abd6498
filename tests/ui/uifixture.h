#pragma once

#include "platform/data/clientdataset.h"
#include "tests/support/recordinghost.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QTest>

#include <gtest/gtest.h>

namespace ntr::test {

/** The host's main window with its MDI area, active, and the recording host installed. */
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        area = new QMdiArea(&main);
        main.setCentralWidget(area);
        main.resize(900, 600);
        host.mainWindowWidget = &main;
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    }

    RecordingHost host;
    QMainWindow main;
    QMdiArea *area = nullptr;
};

/** A data set of codes and names, rows in the given order. */
inline void fillCodes(ClientDataSet &dataSet, const QList<QPair<QString, QString>> &rows)
{
    FieldDef code = FieldDef::text(QStringLiteral("CODIGO"), 4);
    code.displayLabel = QStringLiteral("Código");
    FieldDef hidden = FieldDef::text(QStringLiteral("INTERNO"), 10);
    hidden.visible = false;
    const FieldDef name = FieldDef::text(QStringLiteral("NOME"), 40);
    dataSet.setFieldDefs({code, name, hidden});
    dataSet.createDataSet();
    for (const auto &[c, n] : rows) {
        dataSet.append();
        dataSet.fieldByName(u"CODIGO").setAsString(c);
        dataSet.fieldByName(u"NOME").setAsString(n);
        dataSet.fieldByName(u"INTERNO").setAsString(QStringLiteral("x") + c);
        dataSet.post();
    }
    dataSet.first();
}

} // namespace ntr::test
