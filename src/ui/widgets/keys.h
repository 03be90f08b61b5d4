#pragma once
// The keyboard on the windows' push buttons: Return and Enter press the
// button that has the focus, and window shortcuts click a button exactly as
// the mouse would. No button here is a default button (Return typed in a
// table or a name editor would press it), so Qt's own Return handling, which
// serves default buttons only, never applies.

#include <QKeySequence>
#include <QString>

class QAbstractButton;
class QShortcut;

namespace orvantis {

// The windows' shortcuts. Clear Data has none: it destroys rows.
inline constexpr QKeyCombination READ_KEYS = Qt::CTRL | Qt::Key_R;      // Read Records
inline constexpr QKeyCombination EXPORT_KEYS = Qt::CTRL | Qt::Key_S;    // Export Excel
inline constexpr QKeyCombination SPECTRAL_KEYS = Qt::CTRL | Qt::Key_G;  // Spectral Data (main window)
inline constexpr QKeyCombination ALONE_KEYS = QKeyCombination(Qt::Key_F11);  // the chart alone (spectrum dialog)
// The pictures of the chart and the diagram (spectrum dialog), ui/spectrum/chart_image.h.
inline constexpr QKeyCombination COPY_IMAGE_KEYS = Qt::CTRL | Qt::SHIFT | Qt::Key_C;
inline constexpr QKeyCombination SAVE_IMAGE_KEYS = Qt::CTRL | Qt::SHIFT | Qt::Key_S;

// Return and Enter (keypad) press `button` while it has the focus, as Space
// does; a held key presses it once. Nothing else changes.
void press_on_return(QAbstractButton *button);

// A shortcut of the button's window that clicks it: nothing while the button
// is disabled or hidden, so the key does exactly what a click would. Owned by
// the button.
QShortcut *click_shortcut(QAbstractButton *button, const QKeySequence &keys);

// The tooltip that names a button's shortcut: "读取测量记录（Ctrl+R）" or
// "Read Records (Ctrl+R)".
QString shortcut_tooltip(const QString &text, const QKeySequence &keys, bool chinese);

}  // namespace orvantis
