#pragma once
// The broker password, kept only in the desktop's secret store. Where no store runs, nothing is
// kept anywhere (no clear-text fallback).

#include "mqttsettings.h"

#include <QString>
#include <functional>

namespace Mqtt {

enum class SecretResult { Done, NotFound, NoStore, Failed };

// Calls done on the window thread when the store has answered.
void ReadPassword(const Settings &s, std::function<void(SecretResult, const QString &password)> done);
void WritePassword(const Settings &s, const QString &password, std::function<void(SecretResult, const QString &error)> done);

// Waits, pumping events, until the store answers or timeoutMs pass (the command line has no loop of its own).
SecretResult ReadPasswordNow(const Settings &s, QString &password, int timeoutMs = 5000);

// What the user is told when no store runs.
QString NoStoreText();

} // namespace Mqtt
