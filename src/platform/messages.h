#pragma once
// Every user-visible text passes through the message translation. The translation lives in the
// settings subsystem; it installs itself here so the platform layers can use it too.

#include <QString>
#include <QtGlobal>
#include <functional>

namespace Messages {

struct Hooks {
    // The text of message `number` in the current language.
    std::function<QString(const QString &english, int number)> translate;
    // The name of the current language as the settings hold it ("Russian"); empty for English.
    std::function<QString()> language;
};

// The installed hooks; while translate is empty every text stays English.
void Install(Hooks hooks);
void Reset();

// The text of message `number`, in the current language or in English.
QString text(const QString &english, int number);
// The language the texts are in, as the settings name it ("Russian"); empty for English.
QString language();

// One message: its English text and its number.
struct Numbered {
    QString english;
    int number = 0;
};

// The form of a text that agrees with the count `n` in the current language, still holding its
// place markers. Russian takes `one` for 1, 21, 31 … (not 11), `few` for 2–4, 22–24 … (not
// 12–14) and `many` for the rest; English `one` for 1 alone and `many` for every other count.
QString counted(qint64 n, const Numbered &one, const Numbered &few, const Numbered &many);

} // namespace Messages
