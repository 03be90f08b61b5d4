#pragma once
// The delete buttons of the records page and the spectrum dialog as a user
// and a screen reader meet them: painted in the last column, not widgets.
// Test support.

#include "ui/pages/delete_button_view.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QTest>

namespace orvantis::test {

inline int button_column(const DeleteButtonView *table) { return table->columnCount() - 1; }

// The text the button of `row` shows.
inline QString button_text(const DeleteButtonView *table, int row)
{
    return table->model()->index(row, button_column(table)).data(Qt::DisplayRole).toString();
}

// The name a screen reader hears for the button of `row` (the cell's name).
inline QString button_name(DeleteButtonView *table, int row)
{
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(table);
    if (!view || !view->tableInterface())
        return QStringLiteral("<no table interface>");
    QAccessibleInterface *cell = view->tableInterface()->cellAt(row, button_column(table));
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
}

// A left click on the button of `row`, scrolled into view first (the table
// must be shown). False when the button has no place on screen.
inline bool click_button(DeleteButtonView *table, int row)
{
    table->scrollTo(table->model()->index(row, button_column(table)));
    const QRect rect = table->button_rect(row);
    if (rect.isEmpty())
        return false;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

}  // namespace orvantis::test
