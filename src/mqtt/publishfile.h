#pragma once
// `kora --publish DATAFILE [--broker HOST:PORT] [--topic PREFIX]`: sends a recorded file's rows
// that the broker has not acknowledged yet, then ends.

#include <QString>

namespace Mqtt {

// 0 when every row was acknowledged; 1 after one line on the error stream, in the language of the
// settings. An empty broker or topic takes the stored settings'.
int PublishFile(const QString &dataFile, const QString &broker, const QString &topic);

} // namespace Mqtt
