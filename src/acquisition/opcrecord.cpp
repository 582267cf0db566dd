/*
 * Joins the time and the link's item texts into one record.
 */
#include "opcrecord.h"

#include "opclink.h"

#include "platform/vb.h"
#include "settings/general.h"

namespace Acquisition {

QString OpcRecord(double now)
{
    QString record = vb::TimeText(now);
    const int n = OpcLink::ItemCount();
    for (int k = 1; k <= n; ++k) {
        const QString field = OpcLink::ItemText(k);
        // With "," as delimiter and item 2 silent: "12:00:00,5,,7" before the terminator.
        record += field.isEmpty() ? gDelimiter : field;
    }
    return record + gTerminator;
}

} // namespace Acquisition
