#pragma once
// Push buttons in the last column of a table, only for the rows near the
// viewport. Thousands of live cell widgets would make every scroll step,
// paint and language switch walk all of them; so every row the user can see
// holds its own button, and so do the MARGIN rows above and below the
// visible ones. Rows further away get theirs as they scroll near, and drop
// them when they scroll away. A button carries no row number: its row is
// found by searching the column for it when it is clicked.

#include <QObject>
#include <QString>

#include <functional>

class QPushButton;
class QTableWidget;

namespace orvantis {

class RowButtons : public QObject {
    Q_OBJECT

public:
    static constexpr int MARGIN = 100;  // rows

    // Buttons go to rows first_row and on of table's last column; make()
    // builds one (its click handler included). The owner destroys this
    // object while the table still stands (a member of the table's owner
    // does: it goes before the owner's children).
    RowButtons(QTableWidget *table, int first_row, std::function<QPushButton *()> make);
    ~RowButtons() override;

    // Gives the rows near the viewport their buttons and takes them from the
    // rest. Runs by itself on scrolling, resizing, row changes and column
    // count changes (the buttons move to the new last column).
    void sync();
    // Calls f on every live button.
    void for_each(const std::function<void(QPushButton *)> &f) const;
    // Gives every live button the accessible name name(row) now, and again
    // whenever the rows move. The row is named, since the button carries none.
    void set_namer(std::function<QString(int row)> name);
    // The row whose button is `button`, or -1.
    int row_of(const QWidget *button) const;

private:
    void _take(int first, int last, int column);

    QTableWidget *_table;
    int _first_row;
    std::function<QPushButton *()> _make;
    std::function<QString(int row)> _name;
    int _live_first = 0;  // rows that may hold a button, inclusive
    int _live_last = -1;
    int _live_column = -1;
};

}  // namespace orvantis
