#pragma once
// `kora --publish DATAFILE [--broker HOST:PORT] [--topic PREFIX] [--password-file FILE]`: sends a
// recorded file's rows that the broker has not acknowledged yet, then ends. The password comes from
// FILE, else from systemd's credentials, else from the desktop's secret store.

#include <QString>

namespace Mqtt {

// True when every row was acknowledged; otherwise false with `error`, in the language of the
// settings (the caller has loaded it). An empty broker or topic takes the stored settings'. When
// another program was recording the file, `note` (if given) says so and how far it was sent: the
// rows recorded after that go with the next run.
bool PublishFile(const QString &dataFile, const QString &broker, const QString &topic, QString &error,
                 const QString &passwordFile = QString(), QString *note = nullptr);

} // namespace Mqtt
