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
    QString getmsg(const QString &txtEnglish, int i) const;
    // Replaces the collection (the message database fills it).
    void clear() { m_items.clear(); }
    // False when the key is already there.
    bool add(const QString &key, const c_translation &t);
    int count() const { return int(m_items.size()); }

private:
    QHash<QString, c_translation> m_items;
};

// Created at start-up and kept for the life of the process; null before.
extern clstranslation *gTranslation;

// gTranslation->getmsg when it exists, else the English text.
QString getmsg(const QString &txtEnglish, int i);
