#pragma once
// The fields a calibration's sampling read for its parameter that gave no value ("n/a", "1,5",
// an empty field, a number beyond a reading): none is a sample, each is counted, the last is
// kept to be named, and so is how many came one after another since the last sample.

#include "acquisition/fieldvalues.h"

#include <QString>
#include <QStringView>

class RefusedFields {
public:
    void reset() { *this = RefusedFields(); }
    void note(Acquisition::FieldValues::Fault fault, QStringView field)
    {
        ++m_count;
        ++m_inARow;
        m_last = Acquisition::FieldValues::FaultText(fault, field);
    }
    void sampleTaken() { m_inARow = 0; }

    int count() const { return m_count; }
    int inARow() const { return m_inARow; }
    // Why the last gave no value, as the links' panel words it.
    const QString &last() const { return m_last; }

private:
    int m_count = 0;
    int m_inARow = 0;
    QString m_last;
};
