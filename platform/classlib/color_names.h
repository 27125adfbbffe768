#pragma once

#include <optional>
#include <string_view>

#include "classlib/graphics.h"

// The colour a stored identifier names (clRed, clBtnFace...), or none.
std::optional<TColor> IdentToColor(std::string_view name);
