#pragma once
// Every user-visible text passes through the message translation. The translation lives in the
// settings subsystem; it registers itself here so the platform layers can use it too.

#include <QString>
#include <functional>

namespace Messages {

using Translator = std::function<QString(const QString &english, int number)>;
void setTranslator(Translator t);
// The text of message `number`, in the current language or in English.
QString text(const QString &english, int number);

} // namespace Messages
