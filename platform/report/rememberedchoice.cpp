/*
 * Stores and reads choices by key, deciding at each call between the host's settings and a table
 * in memory.
 */
#include "platform/report/rememberedchoice.h"

#include "platform/hostapi/hostservices.h"

#include <QHash>
#include <QSettings>

namespace ntr {

namespace {

QSettings *userSettings()
{
    return hasHostServices() ? hostServices().windowSettings() : nullptr;
}

// The local static is built at first use and lasts until the process ends.
QHash<QString, QVariant> &thisRun()
{
    static QHash<QString, QVariant> values;
    return values;
}

} // namespace

QVariant rememberedChoice(const QString &key)
{
    QSettings *settings = userSettings();
    return settings ? settings->value(key) : thisRun().value(key);
}

void rememberChoice(const QString &key, const QVariant &value)
{
    if (QSettings *settings = userSettings())
        settings->setValue(key, value);
    else
        thisRun().insert(key, value);
}

} // namespace ntr
