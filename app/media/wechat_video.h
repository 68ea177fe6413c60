#pragma once

// Videos hosted by WeChat itself ("wxv_" ids) and the video ids of a page's text.

#include <string>
#include <string_view>

#include "media_context.h"
#include "text_helpers.h"

namespace tovrin {

// The queue entry of the largest play address of the video, or empty text. Shows
// "解析失败！" when the video player service cannot be reached.
std::string jiexi_wxv(const MediaContext& context, std::string_view vid);

// Appends the page's video ids, in page order and without repeats (letter case ignored): first
// every "'wxv_" id, then every "&vid=" value.
void CollectWxvIds(std::string_view text, StringList& ids);

}  // namespace tovrin
