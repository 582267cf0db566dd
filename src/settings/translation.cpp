/*
 * Holds the message texts of one language and answers lookups by number, falling back to the
 * caller's English. loadTranslationDB fills a hash from the database; the free getmsg reads it
 * through gTranslation, and month names, shown dates and a few Qt dialog texts go through that
 * same lookup. Until gTranslation is set and loaded, every lookup gives English. The last part
 * picks the starting language and installs Qt's own catalogues, which are kept apart from the
 * hash.
 */
#include "translation.h"

#include "general.h"
#include "platform/settingsstore.h"

#include "platform/database.h"
#include "platform/messages.h"
#include "platform/vb.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <memory>
#include <vector>

clstranslation *gTranslation = nullptr;

clstranslation::clstranslation()
{
    // Both callbacks hold a bare this, so they are valid only while this object lives; the
    // destructor pairs this call with Messages::Reset.
    Messages::Install({[this](const QString &english, int number) { return getmsg(english, number); },
                       [this] { return m_language; }});
}

clstranslation::~clstranslation()
{
    // Destroying an instance that is not the global one leaves gTranslation pointing at the other.
    if (gTranslation == this)
        gTranslation = nullptr;
    Messages::Reset();
}

void clstranslation::loadTranslationDB(const QString &strFileName, const QString &Current_language)
{
    // Emptied before the file is opened, so a failed open leaves no texts of an earlier language
    // behind.
    m_items.clear();
    m_language.clear();
    db::Connection con;
    try {
        con.open(strFileName, db::OpenMode::ReadOnly);
    } catch (const vb::VbError &) {
        return;
    }
    // The language names a column; only a column the table has may stand in the SQL.
    const QStringList columns = con.columnNames(QStringLiteral("Messages"));
    if (!columns.contains(Current_language))
        vb::Raise(vb::ErrInvalidCall, QStringLiteral("%1: no column for the language %2").arg(kMessageDatabase, Current_language));
    db::Recordset rs = con.query(QStringLiteral("SELECT * FROM Messages"));
    const int idCol = rs.fieldIndex(QStringLiteral("Id"));
    const int flagCol = rs.fieldIndex(QStringLiteral("translatable"));
    const int englishCol = rs.fieldIndex(QStringLiteral("txtMessage"));
    const int foreignCol = rs.fieldIndex(Current_language);
    // foreignCol needs no test here, since its name was found among the table's columns above.
    if (idCol < 0 || flagCol < 0 || englishCol < 0)
        vb::Raise(vb::ErrInvalidCall, QStringLiteral("%1: table Messages lacks a column").arg(kMessageDatabase));
    while (rs.next()) {
        c_translation t;
        const QVariant id = rs.value(idCol);
        if (!id.isValid())
            vb::Raise(vb::ErrTypeMismatch, QStringLiteral("%1: a message without a number").arg(kMessageDatabase));
        const QVariant flag = rs.value(flagCol);
        if (flag.isValid())
            t.translatable = vb::CBool(flag.toString());
        const QVariant en = rs.value(englishCol);
        if (en.isValid())
            t.txtEnglish = en.toString();
        const QVariant fo = rs.value(foreignCol);
        if (fo.isValid())
            t.txtForeign = fo.toString();
        // Going through a number gives the key the plain decimal form that getmsg builds from its
        // int: an Id of "0448" is stored under "448".
        const QString key = QString::number(vb::CLng(id.toString()));
        if (!add(key, t))
            vb::Raise(vb::ErrInvalidCall, QStringLiteral("%1: message %2 is there twice").arg(kMessageDatabase, key));
    }
    // Set only after the last row, so an error raised on the way leaves the language empty.
    m_language = Current_language;
}

QString clstranslation::getmsg(const QString &txtEnglish, int i) const
{
    const auto it = m_items.constFind(QString::number(i));
    // An unknown number and an empty or Null translation are treated alike.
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

namespace {

const QStringList &englishMonths()
{
    static const QStringList english = QStringLiteral("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec").split(QLatin1Char(' '));
    return english;
}

QStringList shownMonths()
{
    // All twelve names are one message, parted by spaces. A translation that does not split into
    // exactly twelve is dropped whole, because callers index the list from 0 to 11.
    const QStringList names = getmsg(englishMonths().join(QLatin1Char(' ')), 22808).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return names.size() == 12 ? names : englishMonths();
}

} // namespace

QString ShownDate(double days) { return ShownFormat(days, QStringLiteral("dd-mmm-yyyy")); }

QString ShownFormat(double days, const QString &pattern)
{
    QString text = vb::FormatDate(days, pattern);
    // The only letters of a date's text are its month's: the English short name is swapped.
    const QString english = vb::FormatDate(days, QStringLiteral("mmm"));
    const int month = int(englishMonths().indexOf(english));
    const int at = int(text.indexOf(english));
    // In "05-Mar-2024" the name is at 3 and a "-" follows, so it is swapped. In "05-March-2024" a
    // letter follows, so the long name stays. A pattern without a month gives at = -1 and the text
    // is left alone.
    if (month >= 0 && at >= 0 && !(at + 3 < text.size() && text[at + 3].isLetter()))
        text.replace(at, 3, shownMonths()[month]);
    return text;
}

QString ShownNumber(double value, const QString &pattern)
{
    // In Russian, 1569 under "#,##0" is first grouped with no-break spaces, then loses them and
    // reads "1569"; other languages keep the pattern's own grouping.
    if (Messages::language() != QLatin1String("Russian"))
        return vb::Format(value, pattern);
    // The decimal mark is "." in every language; beside it a Russian reader takes a comma for a
    // decimal comma and a space for a grouping of the Russian form, so the digits stand ungrouped.
    return vb::Format(value, pattern, QChar(0x00A0)).remove(QChar(0x00A0));
}

int MonthOfName(const QString &name)
{
    // English is tried first, so it wins if a name stands in both lists. Only a whole name
    // matches: "sep" is found at index 8 and gives 9.
    for (const QStringList &names : {englishMonths(), shownMonths()})
        for (int m = 0; m < 12; ++m)
            if (name.compare(names[m], Qt::CaseInsensitive) == 0)
                return m + 1;
    return 0;
}

namespace {

// Texts Qt shows that its own translations leave out: the file dialog's type of a folder or a
// drive (in Qt 6.4 their context moved and qtbase_ru has not followed).
class MissingQtTexts : public QTranslator {
public:
    // No catalogue is loaded into this object, so the base class would call it empty, and Qt sends
    // no LanguageChange event when an empty translator is installed.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // A null string tells Qt to go on to the next translator.
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        if (qstrcmp(sourceText, "Folder") == 0)
            return getmsg(QStringLiteral("Folder"), 22806);
        if (qstrcmp(sourceText, "Drive") == 0)
            return getmsg(QStringLiteral("Drive"), 22807);
        return {};
    }
};

} // namespace

QString DesktopLanguage(const QString &lcAll, const QString &lcMessages, const QString &lang)
{
    QString locale;
    // The first variable that isn't empty decides even when it names another language: "C" in
    // LC_ALL beats "ru_RU.UTF-8" in LANG.
    for (const QString *v : {&lcAll, &lcMessages, &lang})
        if (!v->isEmpty()) {
            locale = *v;
            break;
        }
    // language[_territory][.codeset][@modifier]
    const qsizetype end = locale.indexOf(QRegularExpression(QStringLiteral("[_.@]")));
    // Without a separator end is -1 and left() returns the whole string, so a bare "ru" matches
    // too.
    return locale.left(end).compare(QLatin1String("ru"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Russian")
                                                                                    : QStringLiteral("English");
}

QString StartLanguage()
{
    const QString section = QStringLiteral("General"), key = QStringLiteral("Current_language");
    // Tests that the key exists, not what it holds, so a saved value is returned as it stands.
    if (SettingsStore::KeyExists(kSettingsApp, section, key))
        return SettingsStore::GetSetting(kSettingsApp, section, key);
    return DesktopLanguage(qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG"));
}

bool LoadQtTranslations(const QString &language)
{
    // Qt does not take ownership of installed translators, so this list keeps them alive between
    // calls. They are removed from the application before clear() destroys them.
    static std::vector<std::unique_ptr<QTranslator>> installed;
    for (const auto &t : installed)
        QCoreApplication::removeTranslator(t.get());
    installed.clear();
    if (language.isEmpty() || language == QLatin1String("English"))
        return true;
    // The settings name a language in English words, as QLocale does.
    QLocale locale = QLocale::c();
    // A name that matches no language leaves the C locale in place, which the test below turns
    // into false.
    for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l)
        if (QLocale::languageToString(QLocale::Language(l)).compare(language, Qt::CaseInsensitive) == 0) {
            locale = QLocale(QLocale::Language(l));
            break;
        }
    if (locale.language() == QLocale::C)
        return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    for (const char *catalogue : {"qtbase", "qtserialport"}) {
        auto t = std::make_unique<QTranslator>();
        // A missing catalogue is skipped; one that loads is enough for a true result.
        if (!t->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), folder))
            continue;
        QCoreApplication::installTranslator(t.get());
        installed.push_back(std::move(t));
        any = true;
    }
    // Qt asks the latest installed translator first, so this one answers ahead of the catalogues
    // and passes on whatever it doesn't know.
    if (any) {
        auto missing = std::make_unique<MissingQtTexts>();
        QCoreApplication::installTranslator(missing.get());
        installed.push_back(std::move(missing));
    }
    return any;
}
