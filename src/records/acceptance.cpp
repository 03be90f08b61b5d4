/*
 * Judges from an identity alone whether an instrument is served, then reads its settings over the
 * device. Acceptance comes first, since the family it yields decides whether a mode is requested.
 * A refusal throws, while failed settings reads fall back to zeros.
 */
#include "records/acceptance.h"

#include "records/initialization_error.h"

namespace orvantis {

ModelEntry accept_instrument(const Identity &identity, const ModelTable &models)
{
    ModelEntry model;
    if (const auto it = models.constFind(identity.meter_number); it != models.cend()) {
        model = *it;
    } else {
        // An identity from parse_legacy_info has neither category nor code, so only the table can
        // admit it.
        if (identity.software_category != SOFTWARE_CATEGORY || !identity.function_code || *identity.function_code > 5)
            throw InitializationError(QStringLiteral("仪器与当前软件不匹配！"),
                                      QStringLiteral("The instrument does not match the current software!"), false);
        model = {*identity.function_code + 1, 0};
    }
    // Firmware still at its default 0 fails any nonzero table minimum.
    if (identity.firmware < model.min_firmware)
        throw InitializationError(QStringLiteral("仪器版本过低!"), QStringLiteral("The instrument version is too low!"),
                                  false);
    return model;
}

InstrumentSettings read_settings(SpectralDevice &device, int family)
{
    InstrumentSettings settings;
    try {
        settings.unit_numbers = device.units();
    } catch (const std::exception &) {
        settings.unit_numbers = QList<quint16>(UNIT_COUNT, 0);
    }
    // Tried separately, so failed units don't cost the mode.
    if (has_mode(family)) {
        try {
            settings.mode = device.mode(family);
        } catch (const std::exception &) {
            settings.mode = 0;
        }
    }
    return settings;
}

Message identification_failure_message()
{
    return {QStringLiteral("读取关键信息失败!"), QStringLiteral("Failed to read key infomation!")};
}

QString firmware_text(quint16 firmware)
{
    // Padding the remainder makes 205 read 2.05, not 2.5.
    return QStringLiteral("%1.%2").arg(firmware / 100).arg(firmware % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace orvantis
