#pragma once
// The delete buttons of a table's last column, painted, not widgets: a
// 65,535-row table holds no 65,535 buttons. Each cell of that column, from
// row first_row on, shows a push button with the model's display text (the
// rows above it are drawn as any cell); a left click on it (press and
// release on the same button, see DeleteButtonView) deletes its row. Its
// accessible name is the model's AccessibleTextRole of the cell
// ("删除第3行"); the Delete key does
// what the current row's button does (the table's owner handles it). Other
// columns are drawn as by QStyledItemDelegate. GUI thread only.

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <memory>

class QAbstractItemView;
class QPushButton;

namespace orvantis {

class DeleteButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit DeleteButtonDelegate(QAbstractItemView *view, int first_row = 0);
    ~DeleteButtonDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The button held down (drawn sunken), or none.
    void set_pressed(const QModelIndex &index) { _pressed = index; }
    QModelIndex pressed() const { return _pressed; }
    bool is_button(const QModelIndex &index) const;

    // The rectangle of the button in the cell at `cell`.
    static QRect button_rect(const QRect &cell);

private:
    QAbstractItemView *_view;
    int _first_row;
    // The one button every cell is painted as: never shown, no child of the
    // view; it carries the buttons' style sheet, so the painted buttons look
    // as the window's other buttons do.
    std::unique_ptr<QPushButton> _face;
    QPersistentModelIndex _pressed;  // the button held down, if any
};

}  // namespace orvantis
