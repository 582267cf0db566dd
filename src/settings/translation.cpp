#include "translation.h"

#include "platform/messages.h"

clstranslation *gTranslation = nullptr;

clstranslation::clstranslation()
{
    Messages::setTranslator([this](const QString &english, int number) { return getmsg(english, number); });
}

clstranslation::~clstranslation()
{
    if (gTranslation == this)
        gTranslation = nullptr;
    Messages::setTranslator(nullptr);
}

QString clstranslation::getmsg(const QString &txtEnglish, int i) const
{
    const auto it = m_items.constFind(QString::number(i));
    if (it == m_items.constEnd() || it->txtForeign.isEmpty())
        return txtEnglish;
    return it->txtForeign;
}

bool clstranslation::add(const QString &key, const c_translation &t)
{
    if (m_items.contains(key))
        return false;
    m_items.insert(key, t);
    return true;
}

QString getmsg(const QString &txtEnglish, int i)
{
    return gTranslation ? gTranslation->getmsg(txtEnglish, i) : txtEnglish;
}
