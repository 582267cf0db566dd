#pragma once
// Message translation: the program asks for every text by its English words and number and
// gets the current language's text, or the English when there is none.

#include <QHash>
#include <QString>

struct c_translation {
    bool translatable = false;
    QString txtEnglish;
    QString txtForeign;
};

class clstranslation {
public:
    clstranslation();
    ~clstranslation();
    // Fills the collection from table Messages of strFileName, texts from the column named by
    // Current_language. A file that can't be opened leaves it empty without a word; a table that
    // can't be read (no such column, a Null or repeated Id) raises an error.
    void loadTranslationDB(const QString &strFileName, const QString &Current_language);
    QString getmsg(const QString &txtEnglish, int i) const;
    // Replaces the collection (the message database fills it).
    void clear() { m_items.clear(); }
    // False when the key is already there.
    bool add(const QString &key, const c_translation &t);
    int count() const { return int(m_items.size()); }

private:
    QHash<QString, c_translation> m_items;
    // The language the texts were loaded in; empty before, and for English.
    QString m_language;
};

// File names of the two translation databases, looked for in gAppPath.
inline const QString kMessageDatabase = QStringLiteral("KORA Translation Data.mdb");
inline const QString kFormDatabase = QStringLiteral("KORAMESSAGES.MDB");

// Created at start-up and kept for the life of the process; null before.
extern clstranslation *gTranslation;

// A date as the windows show it, "dd-mmm-yyyy" with the month's short name in the chosen
// language. Stored and exported dates keep the English names, so files read the same in every
// language.
QString ShownDate(double days);
// vb::FormatDate with the month's short name ("mmm") in the chosen language.
QString ShownFormat(double days, const QString &pattern);
// vb::Format as the user reads it: in Russian, where a comma is the decimal mark, the groups
// of three that "," asks for are parted by a no-break space ("1 569"); the point stays ".".
QString ShownNumber(double value, const QString &pattern);
// The month (1 to 12) of a short month name in English or in the chosen language, any letter
// case; 0 for none. What a user reads back from a shown date.
int MonthOfName(const QString &name);

// Qt's own texts (standard buttons, file and input dialogs, serial port errors) in the language
// named as in the settings ("Russian"), from the Qt translations of the system; English, or a
// language Qt has no translation for, leaves Qt's English texts. Replaces what an earlier call
// installed. False when translations were wanted and none was found.
bool LoadQtTranslations(const QString &language);

// The language a desktop's locale variables ask for, as the settings name it: the first of
// LC_ALL, LC_MESSAGES and LANG that is set decides, as for any program; "ru" or "ru_RU.UTF-8"
// give "Russian", anything else (none, "C", another language) "English".
QString DesktopLanguage(const QString &lcAll, const QString &lcMessages, const QString &lang);
// The language the program starts in: the one the user chose and saved; with none saved, the
// desktop's (from this process's environment).
QString StartLanguage();

// gTranslation->getmsg when it exists, else the English text.
QString getmsg(const QString &txtEnglish, int i);
