#pragma once
// Settings of the external live data source: which table of another database is watched, its
// date and time columns, and the columns drawn. Kept in section "ImportLive" of "KORA2".

#include "settings/general.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

class clsField {
public:
    clsField();
    QString Name;
    std::int32_t eType = 3;
    QString DisplayName;
    double Min = 0;
    double max = 100;
    QString Unit;
    QString Format = QStringLiteral("#0.000");
    double LowerAlarm = 0;
    double UpperAlarm = 0;
    bool LowerAlarmSet = false;
    bool UpperAlarmSet = false;
    bool Wrapping = true;
    std::int32_t Colour = 0;
};

using FieldList = QList<std::shared_ptr<clsField>>;

class clsImprtLiveData : public RegistrySection {
public:
    FieldList m_Fields;

    bool ExistinRegistry() const { return m_existInRegistry; }
    bool Import() const { return m_import; }
    void setImport(bool v) { m_import = v; }
    const QString &DateField() const { return m_dateField; }
    void setDateField(const QString &v) { m_dateField = v; }
    const QString &TimeField() const { return m_timeField; }
    void setTimeField(const QString &v) { m_timeField = v; }
    const QString &DBaseName() const { return m_dbaseName; }
    // Another file empties the field list and the table name.
    void setDBaseName(const QString &v);
    const QString &TableName() const { return m_tableName; }
    void setTableName(const QString &v) { m_tableName = v; }

    // True when no database was found to load from.
    bool LoadFromRegistry() override;
    void SaveToRegistory() override;

private:
    bool m_existInRegistry = false;
    bool m_import = false;
    QString m_dateField, m_timeField, m_dbaseName, m_tableName;
};
