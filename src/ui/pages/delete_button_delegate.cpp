/*
 * Draws the cells of a view's last column, from a given row on, as push buttons by painting one
 * hidden button's look into each of them. is_button decides which cells count, button_rect gives
 * the area inside the cell, and paint and sizeHint leave the other cells to QStyledItemDelegate.
 * The sunken look follows the index last given to set_pressed, which the view sets and clears.
 */
#include "ui/pages/delete_button_delegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace orvantis {

DeleteButtonDelegate::DeleteButtonDelegate(QAbstractItemView *view, int first_row)
    : QStyledItemDelegate(view), _view(view), _first_row(first_row), _face(std::make_unique<QPushButton>())
{
    // What a button in a table gets from the window's style sheet, and the
    // cell buttons' own rule.
    _face->setStyleSheet(QStringLiteral("min-height:12px;padding:0px;border-radius:3px"));
    _face->setAttribute(Qt::WA_DontShowOnScreen);
}

// Defined here, where QPushButton is a complete type, as the unique_ptr needs that to delete it.
DeleteButtonDelegate::~DeleteButtonDelegate() = default;

bool DeleteButtonDelegate::is_button(const QModelIndex &index) const
{
    // With first_row 1 and five columns, cell (1, 4) is a button, while (0, 4) and (1, 3) are not.
    return index.isValid() && index.row() >= _first_row
           && index.column() == index.model()->columnCount(index.parent()) - 1;
}

QRect DeleteButtonDelegate::button_rect(const QRect &cell) { return cell.adjusted(1, 1, -1, -1); }

void DeleteButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!is_button(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    _face->setFont(_view->font());
    _face->ensurePolished();
    QStyleOptionButton button;
    // initFrom also copies the hidden button's own rectangle and state, so both are set after it
    // for the cell at hand.
    button.initFrom(_face.get());
    button.rect = button_rect(option.rect);
    button.text = index.data(Qt::DisplayRole).toString();
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    if (_pressed.isValid() && _pressed == index)
        button.state = QStyle::State_Enabled | QStyle::State_Sunken;
    else if (option.state & QStyle::State_MouseOver)
        button.state |= QStyle::State_MouseOver;
    painter->save();
    _face->style()->drawControl(QStyle::CE_PushButton, &button, painter, _face.get());
    painter->restore();
}

QSize DeleteButtonDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!is_button(index))
        return QStyledItemDelegate::sizeHint(option, index);
    _face->setFont(_view->font());
    _face->setText(index.data(Qt::DisplayRole).toString());
    // The button's own size, plus the cell's frame around it.
    return _face->sizeHint() + QSize(2, 2);
}

}  // namespace orvantis
