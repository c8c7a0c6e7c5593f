#pragma once
// Pictures are shared and never changed once made.
#include <optional>
#include <string>

#include "platform/media/image.h"

using LDImage = pf::ImagePtr;

// The file address ("file://...") of the picture resource `name`.`type`;
// nothing when the resource is missing.
std::optional<std::string> ldResourceFileURL(const std::string& name, const std::string& type);
// The picture resource `name`.`type` (kept after the first load).
LDImage ldResourceImage(const std::string& name, const std::string& type);
