#pragma once
// The one HID link to the instrument: frames cut into 64-byte reports,
// replies reassembled from report payloads and verified, every exchange
// serialised under one re-entrant lock.

#include "comm/hid_backend.h"
#include "comm/node_lock.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvantis {

Q_DECLARE_LOGGING_CATEGORY(lcTransport)

// The instrument can't be found, opened, read or written (I/O family).
// Keeps the failure it replaces, for diagnosis only.
class CommunicationError : public std::runtime_error {
public:
    explicit CommunicationError(const std::string &what, std::exception_ptr cause = nullptr)
        : std::runtime_error(what), _cause(std::move(cause))
    {
    }
    std::exception_ptr cause() const noexcept { return _cause; }

private:
    std::exception_ptr _cause;
};

class LinkerUSB {
public:
    static constexpr quint16 VID = 0x2047;
    static constexpr quint16 PID = 0x0301;
    static constexpr quint8 REPORT_ID = 63;
    static constexpr int REPORT_SIZE = 64;
    static constexpr int CHUNK_SIZE = 62;

    // The backend outlives the transport.
    explicit LinkerUSB(HidBackend &backend);
    ~LinkerUSB();
    LinkerUSB(const LinkerUSB &) = delete;
    LinkerUSB &operator=(const LinkerUSB &) = delete;

    // True when an instrument is attached; CommunicationError
    // "HID enumeration failed". Touches no transport state, takes no lock.
    bool device_present() const;

    // What one enumeration shows. Replaced: the transport holds an open
    // interface, but the enumeration no longer shows that interface's path
    // with the device instance found when it was opened, so whatever is
    // attached now is not the device the handle belongs to (the system hands
    // a freed path to the next device plugged in). Present otherwise, when
    // anything matches. Sends nothing to the instrument and takes no
    // exchange lock; CommunicationError "HID enumeration failed".
    enum class Presence { Absent, Present, Replaced };
    Presence presence() const;

    // Opens the last matching interface, holding its node's lock (NodeLock)
    // until close; CommunicationError "HID 2047:0301 open failed" (the
    // transport is then closed), whose cause is a HidError that tells
    // in_use() when another program holds the node. The caller closes first.
    void open();

    // Never fails; harmless when closed; waits for an exchange in progress.
    void close() noexcept;

    // A handle is held and the link has not failed. No lock.
    bool connected() const noexcept;

    // Whether a complete frame of the wanted size, with a correct start
    // byte, function byte and CRC, is the answer to the request just sent.
    using ReplyCheck = std::function<bool(const QByteArray &reply)>;

    // Drain, write command, read `size` bytes within timeout_ms, verify.
    //
    // With `answers`, the reply must also echo the request: the instrument
    // may still send the reply to an earlier request that timed out, and that
    // reply is never the answer. A complete, CRC-correct frame that is not the
    // answer is dropped whole and the exchange goes on waiting for its own
    // reply until the same deadline: a frame of the wanted size that `answers`
    // refuses or that carries another function byte, and a frame of another
    // size (its size read from its header) that names another target
    // (names_target). Bytes at the start that can't begin this request's reply
    // (a CRC-failing frame that names another target) are skipped up to the
    // next start byte. Everything else fails as without `answers`.
    QByteArray exchange(const QByteArray &command, qsizetype size, int timeout_ms = 6000,
                        std::optional<quint8> function = std::nullopt, const ReplyCheck &answers = {});

    // Frames the exchanges with a reply check have dropped since construction.
    quint64 dropped_replies() const noexcept { return _dropped.load(); }

    // Multi-frame upload ended by a frame of count 0; progress gets the raw byte count.
    QByteArray read_curve(const QByteArray &command, quint8 function, int timeout_ms = 180000,
                          const std::function<void(qsizetype)> &progress = {});

    // The short-response rule, on one report's payload `piece` taken while
    // `pending` bytes of a reply of `size` bytes are in hand: true when the
    // instrument has answered with a complete, CRC-correct frame of another
    // size. Only a first piece (nothing pending) can be one, and only when it
    // is shorter than a full report: long replies come in full reports, so a
    // full first report while more is wanted is the start of the reply, even
    // when its last two bytes happen to match the CRC of the rest.
    static bool short_response(const QByteArray &piece, qsizetype pending, qsizetype size);

    // Building blocks of exchange; the caller holds the lock.
    void write(const QByteArray &data);
    QByteArray read(qsizetype size, int timeout_ms = 6000);

    // Open on construction, close on every way out.
    class Session {
    public:
        explicit Session(LinkerUSB &link) : _link(link) { _link.open(); }
        ~Session() { _link.close(); }
        Session(const Session &) = delete;
        Session &operator=(const Session &) = delete;

    private:
        LinkerUSB &_link;
    };

private:
    // The reading step of an exchange with a reply check.
    QByteArray _read_answer(const QByteArray &command, qsizetype size, int timeout_ms, std::optional<quint8> function,
                            const ReplyCheck &answers);
    // Removes `bytes` from the front of _pending, then anything before its next start byte.
    void _skip(qsizetype bytes);
    void _drain();
    // One valid report's payload; CommunicationError "HID read timeout" when
    // none comes within timeout_ms.
    QByteArray _next_report(int timeout_ms);
    // The same, with nothing instead of the time-out failure.
    std::optional<QByteArray> _poll_report(int timeout_ms);

    HidBackend &_backend;
    std::unique_ptr<HidDevice> _device;  // replaced or dropped only under _lock
    NodeLock _node;                      // the open interface's node; with _device
    // The enumeration entry of the open interface; empty path when closed.
    // Its own lock, so that presence() never waits for an exchange.
    HidDeviceInfo _opened;
    mutable std::mutex _opened_lock;
    QByteArray _pending;
    mutable std::recursive_mutex _lock;
    std::atomic<bool> _disconnected{true};
    std::atomic<bool> _has_device{false};
    std::atomic<quint64> _dropped{0};
};

}  // namespace orvantis
