// Prints what FreeXL reads from a workbook, for scripts that check an export
// made through the real window: one JSON object on standard output,
//   {"error": "", "non_text_cells": 0, "sheets": [{"name": "Sheet1", "rows": [["..", ..], ..]}]}
// with every row as wide as the sheet's dimensions ("" where no cell).
// Exit code 0 when FreeXL read the whole workbook, 1 otherwise, 2 on misuse.

#include "support/workbook_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WORKBOOK.xls\n", argv[0]);
        return 2;
    }
    const orvantis::test::ReadWorkbook book = orvantis::test::read_with_freexl(QString::fromLocal8Bit(argv[1]));
    QJsonArray sheets;
    for (const orvantis::test::ReadSheet &sheet : book.sheets) {
        QJsonArray rows;
        for (const QStringList &row : sheet.rows)
            rows.append(QJsonArray::fromStringList(row));
        sheets.append(QJsonObject{{QStringLiteral("name"), sheet.name}, {QStringLiteral("rows"), rows}});
    }
    const QJsonObject result{{QStringLiteral("error"), book.error},
                             {QStringLiteral("non_text_cells"), book.non_text_cells},
                             {QStringLiteral("sheets"), sheets}};
    const QByteArray text = QJsonDocument(result).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    return book.error.isEmpty() ? 0 : 1;
}
