#pragma once
// Every user-visible text passes through the message translation. The translation lives in the
// settings subsystem; it installs itself here so the platform layers can use it too.

#include <QString>
#include <functional>

namespace Messages {

struct Hooks {
    // The text of message `number` in the current language.
    std::function<QString(const QString &english, int number)> translate;
};

// The installed hooks; while translate is empty every text stays English.
void Install(Hooks hooks);
void Reset();

// The text of message `number`, in the current language or in English.
QString text(const QString &english, int number);

} // namespace Messages
