/*
 * Presents several instruments as one backend by asking each in turn: enumeration joins their
 * lists, and an open goes to the first instrument whose fresh list holds the path.
 */
#include "sim/sim_rack.h"

#include "comm/linker_usb.h"

#include <cerrno>

namespace orvantis::sim {

QList<HidDeviceInfo> SimRack::enumerate(quint16 vid, quint16 pid)
{
    QList<HidDeviceInfo> all;
    for (SimInstrument *instrument : _instruments)
        all += instrument->enumerate(vid, pid);
    return all;
}

std::unique_ptr<HidDevice> SimRack::open_path(const QByteArray &path)
{
    for (SimInstrument *instrument : _instruments)
        for (const HidDeviceInfo &info : instrument->enumerate(LinkerUSB::VID, LinkerUSB::PID))
            if (info.path == path)
                return instrument->open_path(path);
    // An unplugged instrument lists nothing, so its paths end here too.
    throw HidError("no simulated interface at " + path.toStdString(), ENOENT, path);
}

}  // namespace orvantis::sim
