#include "records/access_denied.h"

#include "comm/linker_usb.h"
#include "records/initialization_error.h"

namespace orvantis {

namespace {

// Causes are followed this many steps at most: the chains are short, and a
// cycle (which no code builds) must not hang the caller.
constexpr int MAX_DEPTH = 16;

// The HidError in `failure`'s chain of causes, if there is one.
std::optional<HidError> hid_failure(const std::exception_ptr &failure)
{
    std::exception_ptr current = failure;
    for (int depth = 0; current && depth < MAX_DEPTH; ++depth) {
        try {
            std::rethrow_exception(current);
        } catch (const HidError &e) {
            return e;
        } catch (const CommunicationError &e) {
            current = e.cause();
        } catch (const InitializationError &e) {
            current = e.cause();
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> permission_denied_node(const std::exception_ptr &failure)
{
    const std::optional<HidError> error = hid_failure(failure);
    if (error && error->permission_denied())
        return QString::fromLocal8Bit(error->path());
    return std::nullopt;
}

bool node_in_use(const std::exception_ptr &failure)
{
    const std::optional<HidError> error = hid_failure(failure);
    return error && error->in_use();
}

QString no_permission_text(bool chinese, const QString &node)
{
    return chinese ? QStringLiteral("无权限打开仪器（%1）：请安装 udev 规则，详见 README。").arg(node)
                   : QStringLiteral("No permission to open the instrument (%1): install the udev rule, see the README.")
                         .arg(node);
}

}  // namespace orvantis
