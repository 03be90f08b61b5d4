#pragma once
// Which block of the instrument's memory each block of a read holds: the
// map that shows a read one reply behind (block 6 holding block 5's bytes).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvantis::test {

// The blocks of `got` (cut like the read cuts memory, `block` bytes each)
// that differ from `memory`, each as "i<-j" when it holds block j's bytes,
// "i<-?" when it holds no block's; "same" when none differs.
inline QString block_map(const QByteArray &got, const QByteArray &memory, qsizetype block = 256)
{
    QStringList out;
    const auto piece = [block](const QByteArray &bytes, qsizetype i) { return bytes.mid(i * block, block); };
    const qsizetype blocks = (std::max(got.size(), memory.size()) + block - 1) / block;
    for (qsizetype i = 0; i < blocks; ++i) {
        const QByteArray mine = piece(got, i);
        if (mine == piece(memory, i))
            continue;
        QString source = QStringLiteral("?");
        for (qsizetype j = 0; j < blocks; ++j)
            if (j != i && mine.size() <= block && !mine.isEmpty() && piece(memory, j).startsWith(mine)) {
                source = QString::number(j);
                break;
            }
        out.append(QString::number(i) + QStringLiteral("<-") + source);
    }
    if (got.size() != memory.size())
        out.append(QStringLiteral("size %1 of %2").arg(got.size()).arg(memory.size()));
    return out.isEmpty() ? QStringLiteral("same") : out.join(QLatin1Char(' '));
}

// Records or name slots laid back to back, as the instrument stores them.
inline QByteArray joined(const QList<QByteArray> &pieces)
{
    QByteArray out;
    for (const QByteArray &p : pieces)
        out += p;
    return out;
}

}  // namespace orvantis::test
