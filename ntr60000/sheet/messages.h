#pragma once

#include <QString>
#include <QStringList>

namespace ntr60000::sheet {

/** The screen's message table: its 20 lines "key|text", in their fixed order. */
const QStringList &messageLines();

/** The text of key in the table; throws ntr::Error naming a key the table does not hold. */
QString messageText(const QString &key);

} // namespace ntr60000::sheet
