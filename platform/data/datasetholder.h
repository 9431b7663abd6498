#pragma once

#include "platform/data/clientdataset.h"
#include "platform/ntrcore_export.h"

#include <QObject>

namespace ntr {

/**
 * A data set owned by a window and found among its children by object name, as screens find
 * the host's filter data set: mainWindow->findChild<ntr::DataSetHolder *>("cdsFiltro").
 */
class NTRCORE_EXPORT DataSetHolder : public QObject
{
    Q_OBJECT

public:
    DataSetHolder(const QString &name, QObject *parent)
        : QObject(parent)
        , m_dataSet(name)
    {
        setObjectName(name);
    }

    ClientDataSet &dataSet() { return m_dataSet; }

private:
    ClientDataSet m_dataSet;
};

} // namespace ntr
