#pragma once
// An instrument that is attached but may not be opened: the system refused
// access to its device node. Only the user can mend that (the udev rule), so
// the program names the node and the remedy wherever it reports a failure.
// Or another program holds the node, which the program says as it says
// another copy running.
// Widget-free: the window and the command line share it.

#include <QString>

#include <exception>
#include <optional>

namespace orvantis {

// The node that could not be opened for lack of permission, when that is the
// reason of `failure` or of any failure in its chain of causes (an
// InitializationError, a CommunicationError and a HidError keep theirs);
// nothing for every other failure.
std::optional<QString> permission_denied_node(const std::exception_ptr &failure);

// True when `failure` or a failure in its chain of causes says that another
// program holds the instrument's node (HidError::in_use): the window and the
// command line then say "Device already opened!", as when another copy runs.
bool node_in_use(const std::exception_ptr &failure);

// The line that tells the user, %1 being the node:
// "无权限打开仪器（%1）：请安装 udev 规则，详见 README。" or
// "No permission to open the instrument (%1): install the udev rule, see the README."
QString no_permission_text(bool chinese, const QString &node);

}  // namespace orvantis
