#pragma once
// Another program holding the instrument's node: a shell that takes an
// advisory lock on a file standing in for the node (util-linux's flock(1))
// and keeps it until it is killed, as a second copy of the program, of any
// user, would.

#include <QFile>
#include <QProcess>
#include <QString>

namespace orvantis::test {

class NodeHolder {
public:
    NodeHolder() = default;
    ~NodeHolder() { release(); }
    NodeHolder(const NodeHolder &) = delete;
    NodeHolder &operator=(const NodeHolder &) = delete;

    // Makes the file at `path` when missing, then locks it; true once the
    // lock is held.
    bool hold(const QString &path)
    {
        QFile node(path);
        if (!node.exists() && !node.open(QIODevice::WriteOnly))
            return false;
        _process.start(QStringLiteral("sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("exec 9<\"$0\" && flock --nonblock 9 && echo held && exec sleep 300"), path});
        return _process.waitForReadyRead(30000) && _process.readAllStandardOutput() == "held\n";
    }

    // Kills the holder: the lock goes with its process.
    void release()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.kill();
        _process.waitForFinished(30000);
    }

private:
    QProcess _process;
};

}  // namespace orvantis::test
