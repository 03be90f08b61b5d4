#pragma once
// Runs a protocol operation and returns the text of the ProtocolError it
// raised, or a null string when it succeeded. Any other exception escapes and
// fails the test.

#include "protocol/spectral_protocol.h"

#include <QString>

namespace orvantis::test {

template <typename Operation>
QString protocol_error_text(Operation &&operation)
{
    try {
        operation();
    } catch (const ProtocolError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

}  // namespace orvantis::test
