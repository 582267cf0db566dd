#pragma once
// `kora --publish DATAFILE [--broker HOST:PORT] [--topic PREFIX] [--password-file FILE]`: sends a
// recorded file's rows that the broker has not acknowledged yet, then ends. The password comes from
// FILE, else from systemd's credentials, else from the desktop's secret store.

#include <QString>

namespace Mqtt {

// True when every row was acknowledged; otherwise false with `error`, in the language of the
// settings (the caller has loaded it). An empty broker or topic takes the stored settings'.
bool PublishFile(const QString &dataFile, const QString &broker, const QString &topic, QString &error,
                 const QString &passwordFile = QString());

} // namespace Mqtt
