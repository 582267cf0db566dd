/*
 * Keeps the choice of an external database table and its drawn columns, and moves it between
 * memory and the settings store. Loading starts from an empty field list, gives up early when the
 * database file is absent, and then reads numbered keys field by field; saving writes the same
 * keys back. Unreadable numbers are noted through SettingsReader and replaced by a default, so
 * loading carries on. The key names and text forms in LoadFromRegistry and SaveToRegistory must
 * stay in step.
 */
#include "importlivedata.h"

#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/translation.h"

namespace {
const QString kSection = QStringLiteral("ImportLive");

// Builds the numbered key of a field: prefix "name" and 1 give "name 1". Numbers start at 1.
QString countKey(const QString &prefix, int i) { return prefix + QLatin1Char(' ') + QString::number(i); }
} // namespace

// The unit text is fetched once and kept as a plain string, so later answers of getmsg do not
// alter fields already made.
clsField::clsField() : Unit(getmsg(QStringLiteral("Unit"), 104)) {}

void clsImprtLiveData::setDBaseName(const QString &v)
{
    // Setting the same name again must not lose the chosen table and fields. The date and time
    // columns are kept even when the name changes.
    if (v == m_dbaseName)
        return;
    m_dbaseName = v;
    m_Fields = FieldList();
    m_tableName.clear();
}

bool clsImprtLiveData::LoadFromRegistry()
{
    const SettingsReader r(kSettingsApp);
    m_Fields = FieldList();
    m_dbaseName = r.text(kSection, QStringLiteral("DataBaseFileName"), QString());
    if (m_dbaseName.isEmpty())
        return true;
    if (!General::FileExists(m_dbaseName)) {
        // With the name cleared, a following SaveToRegistory writes nothing, so the stored choice
        // survives and loads again once the file is back.
        m_dbaseName.clear();
        return true;
    }
    m_tableName = r.text(kSection, QStringLiteral("TableName"), QString());
    m_dateField = r.text(kSection, QStringLiteral("DateField"), QString());
    m_timeField = r.text(kSection, QStringLiteral("TimeField"), QString());
    // Any number above 0 switches the import on: "1" gives true, while "0", "-1" and text without
    // a leading number give false.
    m_import = vb::Val(r.text(kSection, QStringLiteral("Import"), QStringLiteral("0"))) > 0;
    const std::int16_t count = r.int16(kSection, QStringLiteral("FieldsCounts"), 0);

    // A number that does not convert is reported with the other settings and takes the
    // default of a new field, so one bad key does not lose the fields after it.
    auto number = [&](const QString &key, double def) {
        const QString t = r.text(kSection, key, QString());
        // A missing key quietly gives the default; only a text that is present and does not
        // convert is reported. For example "abc" under "min 2" is noted as a problem and min
        // becomes 0.
        if (!SettingsStore::KeyExists(kSettingsApp, kSection, key))
            return def;
        try {
            return vb::CDbl(t);
        } catch (const vb::VbError &) {
            r.problem(kSection, key, t);
            return def;
        }
    };
    for (int i = 1; i <= count; ++i) {
        auto f = std::make_shared<clsField>();
        f->Name = r.text(kSection, countKey(QStringLiteral("name"), i), QString());
        // An empty name ends the list, whatever the count says: with a count of 3 and no "name 2",
        // only the first field is kept.
        if (f->Name.isEmpty())
            break;
        {
            const QString key = countKey(QStringLiteral("Type"), i);
            const QString t = r.text(kSection, key, QString());
            try {
                // When the conversion throws, the assignment does not happen and eType keeps the 3
                // of a new field.
                f->eType = vb::CInt(t);
            } catch (const vb::VbError &) {
                r.problem(kSection, key, t);
            }
        }
        f->Min = number(countKey(QStringLiteral("min"), i), 0);
        f->max = number(countKey(QStringLiteral("max"), i), 0);
        f->DisplayName = r.text(kSection, countKey(QStringLiteral("DisplayName"), i), QString());
        if (f->DisplayName.isEmpty())
            f->DisplayName = f->Name;
        f->Unit = r.text(kSection, countKey(QStringLiteral("Unit"), i), getmsg(QStringLiteral("Unit"), 104));
        f->Format = r.text(kSection, countKey(QStringLiteral("format"), i), QStringLiteral("#0.000"));
        f->LowerAlarm = number(countKey(QStringLiteral("Lower"), i), 0);
        f->UpperAlarm = number(countKey(QStringLiteral("Upper"), i), 0);
        {
            const QString key = countKey(QStringLiteral("Colour"), i);
            // The default "0" converts, so a missing colour is not reported as a problem.
            const QString t = r.text(kSection, key, QStringLiteral("0"));
            try {
                f->Colour = vb::CLng(t);
            } catch (const vb::VbError &) {
                r.problem(kSection, key, t);
                f->Colour = 0;
            }
        }
        // Only the exact text "1" counts as set. Both alarm flags are off when their key is
        // missing, but Wrapping is on.
        f->UpperAlarmSet = r.text(kSection, countKey(QStringLiteral("UpperSet"), i), QStringLiteral("0")) == QLatin1String("1");
        f->LowerAlarmSet = r.text(kSection, countKey(QStringLiteral("LowerSet"), i), QStringLiteral("0")) == QLatin1String("1");
        f->Wrapping = r.text(kSection, countKey(QStringLiteral("Wrapping"), i), QStringLiteral("1")) == QLatin1String("1");
        m_Fields.append(f);
    }
    return false;
}

void clsImprtLiveData::SaveToRegistory()
{
    // Without a database the section is left as stored, so clearing the name does not erase an
    // earlier choice.
    if (m_dbaseName.isEmpty())
        return;
    const SettingsWriter w(kSettingsApp);
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    w.text(kSection, QStringLiteral("DataBaseFileName"), m_dbaseName);
    w.text(kSection, QStringLiteral("TableName"), m_tableName);
    w.text(kSection, QStringLiteral("DateField"), m_dateField);
    w.text(kSection, QStringLiteral("TimeField"), m_timeField);
    w.text(kSection, QStringLiteral("Import"), flag(m_import));
    // The count also hides leftovers: after a save of 5 fields and then one of 3, the keys
    // numbered 4 and 5 are not removed here, but loading stops at 3.
    w.text(kSection, QStringLiteral("FieldsCounts"), QString::number(m_Fields.size()));
    for (int i = 1; i <= m_Fields.size(); ++i) {
        // The list counts from 0 and the keys from 1, so m_Fields[0] is stored under "name 1".
        const clsField &f = *m_Fields[i - 1];
        w.text(kSection, countKey(QStringLiteral("name"), i), f.Name);
        w.text(kSection, countKey(QStringLiteral("Type"), i), vb::Str(f.eType));
        w.text(kSection, countKey(QStringLiteral("min"), i), vb::Str(f.Min));
        w.text(kSection, countKey(QStringLiteral("max"), i), vb::Str(f.max));
        w.text(kSection, countKey(QStringLiteral("DisplayName"), i), f.DisplayName);
        w.text(kSection, countKey(QStringLiteral("Unit"), i), f.Unit);
        w.text(kSection, countKey(QStringLiteral("format"), i), f.Format);
        w.text(kSection, countKey(QStringLiteral("Lower"), i), vb::Str(f.LowerAlarm));
        w.text(kSection, countKey(QStringLiteral("Upper"), i), vb::Str(f.UpperAlarm));
        w.text(kSection, countKey(QStringLiteral("Colour"), i), vb::Str(f.Colour));
        w.text(kSection, countKey(QStringLiteral("UpperSet"), i), flag(f.UpperAlarmSet));
        w.text(kSection, countKey(QStringLiteral("LowerSet"), i), flag(f.LowerAlarmSet));
        w.text(kSection, countKey(QStringLiteral("Wrapping"), i), flag(f.Wrapping));
    }
}
