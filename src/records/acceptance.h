#pragma once
// Whether this software serves an identified instrument, and as which layout
// family. Shared by the records page and the command line.

#include "config/config.h"
#include "core/device.h"
#include "protocol/spectral_protocol.h"
#include "records/message.h"

#include <QList>
#include <QString>

namespace orvantis {

// The instrument's family and minimum firmware: from the model table when
// its meter number is there (function code and category then don't matter),
// else family function_code + 1 with minimum 0 for software category 3 and a
// function code 0..5. Throws a non-retryable InitializationError
// "仪器与当前软件不匹配！" / "The instrument does not match the current
// software!" otherwise, and "仪器版本过低!" / "The instrument version is too
// low!" when the firmware is below the minimum.
ModelEntry accept_instrument(const Identity &identity, const ModelTable &models);

// Families 1 and 4 have a measurement mode the instrument reports.
inline bool has_mode(int family) { return family == 1 || family == 4; }

// What an accepted instrument is set to.
struct InstrumentSettings {
    QList<quint16> unit_numbers;  // the 60 unit settings
    int mode = 0;                 // families 1 and 4; 0 for the others
};

// The settings read right after an instrument is accepted. Unreadable
// settings never refuse it: any failure of the unit request gives 60 zeros,
// any failure of the mode request mode 0. Families other than 1 and 4 send
// no mode request. Doesn't throw for a failed exchange.
InstrumentSettings read_settings(SpectralDevice &device, int family);

// An attempt to open and identify the instrument (or to accept its
// settings) failed: "读取关键信息失败!" / "Failed to read key infomation!".
Message identification_failure_message();

// The firmware version as shown: hundredths with two decimals (104 -> "1.04").
QString firmware_text(quint16 firmware);

}  // namespace orvantis
