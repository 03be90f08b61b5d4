#pragma once
// The failure of an attempt to bring an opened instrument to the ready state.

#include <QString>

#include <exception>
#include <stdexcept>

namespace orvantis {

class InitializationError : public std::runtime_error {
public:
    // The English text is also the message.
    InitializationError(const QString &cn, const QString &en, bool retryable = true,
                        std::exception_ptr cause = nullptr);

    QString cn() const { return _cn; }
    QString en() const { return _en; }
    bool retryable() const noexcept { return _retryable; }
    std::exception_ptr cause() const noexcept { return _cause; }

private:
    QString _cn;
    QString _en;
    bool _retryable;
    std::exception_ptr _cause;
};

}  // namespace orvantis
