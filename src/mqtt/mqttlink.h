#pragma once
// The broker link as the program runs it: a publisher fed by the reading processor's broker outlet.
// Recorded readings go out from the data file being recorded; readings taken while nothing is
// recorded, and alarms, go through the publisher's bounded queue.

#include "publisher.h"

#include <memory>

namespace Mqtt {

class Link : public QObject {
    Q_OBJECT
public:
    // Installs the broker outlet; a link with publishing off listens but sends nothing.
    Link();
    ~Link() override;
    // Starts (again) with the stored settings and the password from the secret store.
    void restart();
    Publisher *publisher() const { return m_publisher.get(); }
    // What the status bar says; nothing with publishing off and nothing to note.
    Status status() const;
    // The status bar's whole text (Status::whole).
    QString statusText() const { return status().whole(); }

signals:
    void changed();

private:
    void readingTaken(qint64 rowId);
    void describe();
    std::unique_ptr<Publisher> m_publisher;
    QTimer m_describe;
    QString m_secretNote;
    QStringList m_alarmsOn;
    int m_generation = 0;
};

// The reading parameters' description (names, units, scale, alarm limits), a retained message.
QByteArray ParameterDescription();

} // namespace Mqtt
