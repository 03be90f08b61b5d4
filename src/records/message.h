#pragma once
// A text for the user in the program's two languages, chosen when shown.

#include <QString>

namespace orvantis {

struct Message {
    QString cn;
    QString en;
    QString text(bool chinese) const { return chinese ? cn : en; }
};

}  // namespace orvantis
