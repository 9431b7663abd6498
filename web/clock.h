#pragma once

#include <QtGlobal>

#include <functional>

namespace ntr::web {

/** Milliseconds of a monotonic clock; tests give one they move by hand. */
using Clock = std::function<qint64()>;

/** The steady clock of the machine. */
Clock steadyClock();

} // namespace ntr::web
