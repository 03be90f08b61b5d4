/*
 * Fills the exception: what() returns the English text as UTF-8, while cause stays null unless an
 * underlying exception is passed.
 */
#include "records/initialization_error.h"

namespace orvantis {

InitializationError::InitializationError(const QString &cn, const QString &en, bool retryable,
                                         std::exception_ptr cause)
    : std::runtime_error(en.toStdString()), _cn(cn), _en(en), _retryable(retryable), _cause(std::move(cause))
{
}

}  // namespace orvantis
