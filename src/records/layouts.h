#pragma once
// Which record slots each instrument family shows as table columns, under
// which titles and with which of the instrument's 60 unit settings, and how a
// slot value becomes cell text. Pure functions over the page's state, usable
// without widgets (the records page, the spectrum dialog and the export).

#include "config/config.h"
#include "protocol/spectral_protocol.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orvantis {

// A family/mode pair without a layout, or a unit setting the unit table
// doesn't hold. Nothing outside a table is ever read.
class LayoutError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

struct LayoutColumn {
    int slot;        // position 0..48 in the decoded record
    int unit_index;  // which of the 60 unit settings gives the unit
    const char *cn;  // UTF-8 title
    const char *en;
};
using Layout = std::vector<LayoutColumn>;
using LayoutKey = std::pair<int, int>;  // (family 1..6, mode)

// Exactly the keys (1,0) (1,1) (2,0) (3,0) (4,0) (4,1) (5,0) (6,0).
extern const std::map<LayoutKey, Layout> SPECS;

// Families 4 and 6 store record names: their table starts with a name column.
bool has_name_column(int family);

// The layout of a family; only families 1 and 4 look at the mode, every
// other family uses mode 0. LayoutError for a key SPECS lacks.
const Layout &spec(int family, int mode);

// The unit of unit index k: element unit_numbers[k] of the unit table.
// LayoutError when k is outside unit_numbers or the number outside units.
const Unit &unit_of(const UnitTable &units, const QList<quint16> &unit_numbers, int unit_index);

// The table's header labels: "名称"/"Test Name" for families 4 and 6, one
// title per layout column (with "\n(<unit>)" for a named unit), then
// "操作"/"Operation". nullopt (keep the old headers) for family 0 or fewer
// than 60 unit numbers. Throws LayoutError before returning anything.
std::optional<QStringList> header_labels(int family, int mode, const QList<quint16> &unit_numbers,
                                         const UnitTable &units, bool chinese);

// A text value unchanged; a number in fixed notation with `decimals` digits
// after the point (none and no point for 0), rounded from the exact stored
// value with ties to even. A zero result never carries a minus sign
// ("-0.001" -> "0.00"); NaN shows the instrument's no-value text "----";
// infinities show "∞" and "-∞".
QString formatted(const SlotValue &value, int decimals);

// The same text put into `text`, in the room `text` has when it isn't
// shared: a cell made again and again into one string (a writer asking for
// row after row) costs no allocation.
void formatted_into(QString &text, const SlotValue &value, int decimals);

// The probe code of a family-6 record: its first four bytes as a
// little-endian number, eight upper-case hex digits (12 34 AB CD ->
// "CDAB3412"). raw must hold at least four bytes (a decoded record does).
QString probe_code(const QByteArray &raw);

// The probe cell of a family-6 record: the probe's name, "" for an unknown
// code; "ZQ-T4" becomes "ZQ-T4（UVC）", "（UVB）", "（UVA）" in turn by
// zq_t4_group, which counts on for ZQ-T4 and restarts at 0 after any other probe.
QString probe_label(const ProbeTable &probes, const QByteArray &raw, int &zq_t4_group);

}  // namespace orvantis
