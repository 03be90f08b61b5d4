#pragma once
// orvantis-virtual-instrument as a child process, for the programs that run
// where virtual HID devices can be made (the end-to-end virtual machine):
// started with the demo's options, ready once it has printed its hidraw
// nodes, stopped (its devices removed, like a meter pulled out) when asked
// or when the object goes.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvantis::test {

class VirtualInstrument {
public:
    VirtualInstrument() = default;
    ~VirtualInstrument() { stop(); }
    VirtualInstrument(const VirtualInstrument &) = delete;
    VirtualInstrument &operator=(const VirtualInstrument &) = delete;

    // ORVANTIS_VIRTUAL_INSTRUMENT, or the program beside this executable.
    static QString program()
    {
        const QString chosen = qEnvironmentVariable("ORVANTIS_VIRTUAL_INSTRUMENT");
        return chosen.isEmpty()
                   ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orvantis-virtual-instrument"))
                   : chosen;
    }

    // Starts it and waits for its "ready" line; false (see log()) when it
    // doesn't come within wait_ms.
    bool start(const QStringList &arguments, int wait_ms = 30000)
    {
        stop();
        _nodes.clear();
        _process.start(program(), arguments);
        QByteArray out;
        while (!out.contains('\n')) {
            if (!_process.waitForReadyRead(wait_ms))
                return false;
            out += _process.readAllStandardOutput();
        }
        const QList<QByteArray> words = out.left(out.indexOf('\n')).split(' ');
        if (words.value(0) != "ready")
            return false;
        for (qsizetype i = 1; i < words.size(); ++i)
            _nodes.append(QString::fromLocal8Bit(words[i]));
        return !_nodes.isEmpty();
    }

    // Its interfaces' hidraw nodes, in order (the last one answers).
    QStringList nodes() const { return _nodes; }

    // Stops it with SIGTERM: it destroys its devices and exits.
    void stop(int wait_ms = 20000)
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        if (!_process.waitForFinished(wait_ms))
            _process.kill();
        _process.waitForFinished(wait_ms);
    }

    // Waits for it to end by itself (after an unplug fault); its exit code,
    // or -1 while it still runs.
    int wait_for_exit(int wait_ms)
    {
        if (_process.state() != QProcess::NotRunning && !_process.waitForFinished(wait_ms))
            return -1;
        return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    }

    // What it wrote on standard error so far.
    QString log() { return QString::fromLocal8Bit(_log += _process.readAllStandardError()); }

private:
    QProcess _process;
    QStringList _nodes;
    QByteArray _log;
};

}  // namespace orvantis::test
