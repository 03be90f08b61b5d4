#pragma once
// The application stylesheet, ui/psblue.css of the resource tree. It names its
// images with the Qt-resource prefix ":/qss/psblack"; the program ships them
// as plain files under ui/psblack, so the prefix is replaced on loading.

#include "config/config.h"

#include <QString>

namespace orvantis {

// The stylesheet is a required resource: missing, unreadable or not UTF-8.
class StyleError : public ConfigError {
public:
    using ConfigError::ConfigError;
};

inline constexpr char STYLE_IMAGE_PREFIX[] = ":/qss/psblack";

// css with every STYLE_IMAGE_PREFIX replaced by resource_dir + "/ui/psblack",
// written with forward slashes (back-slashes of the path become forward
// ones) and without a trailing slash.
QString style_with_image_dir(const QString &css, const QString &resource_dir);

// ui/psblue.css of resource_dir() as UTF-8 (a leading byte-order mark
// dropped), its image references resolved. Throws StyleError.
QString original_style();

}  // namespace orvantis
