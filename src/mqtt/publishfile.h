#pragma once
// `kora --publish DATAFILE [--broker HOST:PORT] [--topic PREFIX] [--password-file FILE]`: sends a
// recorded file's rows that the broker has not acknowledged yet, then ends. The password comes from
// FILE, else from systemd's credentials, else from the desktop's secret store.

#include <QString>

namespace Mqtt {

// True when every row was acknowledged; otherwise false with `error`, in the language of the
// settings (the caller has loaded it); a row the broker refused ends it there, the rows before it
// counted as sent and it not. An empty broker or topic takes the stored settings'. `note` (if given)
// holds what is said on success, a line each: that the broker speaks MQTT 3.1.1 only, a message
// beside the rows that it refused, and, when another program was recording the file, that and how
// far it was sent (the rows recorded after that go with the next run).
bool PublishFile(const QString &dataFile, const QString &broker, const QString &topic, QString &error,
                 const QString &passwordFile = QString(), QString *note = nullptr);

} // namespace Mqtt
