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

// A password kept in a file that only its owner may read (a mode without group or other bits, owned
// by the user the program runs as): its first line. False with `error` (naming the file) when the
// file is missing, others may read it, or it cannot be read.
bool ReadPasswordFile(const QString &path, QString &password, QString &error);

// The name of the broker password among systemd's credentials ($CREDENTIALS_DIRECTORY).
inline constexpr const char *kCredentialName = "kora-broker-password";
// The password from systemd's credentials folder; empty `path` when the folder or the credential is
// not there (then nothing is wrong).
bool ReadCredential(QString &password, QString &path, QString &error);

// A password typed in the window while no store runs: kept in this process only, until it ends.
void SetSessionPassword(const Settings &s, const QString &password);
QString SessionPassword(const Settings &s);
// What the user is told then.
QString SessionOnlyText();

// Marks the process not dumpable (no core file, no ptrace by other processes of the user), from the
// first password held in memory on.
void GuardPasswordInMemory();

} // namespace Mqtt
