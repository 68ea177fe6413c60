#pragma once

// Videos hosted by WeChat itself ("wxv_" ids) and the video ids of a page's text.

#include <optional>
#include <string>
#include <string_view>

#include "common/text_helpers.h"
#include "media/media_context.h"

namespace tovrin {

// The queue entry of the largest play address of the video, or none. Shows "解析失败！" when the
// video player service cannot be reached.
std::optional<QueueEntry> ResolveWeChatVideo(const MediaContext& context, std::string_view vid);

// The "url" of every element of the video player's "url_info", in order; none when the answer is
// not such JSON.
StringList ReadPlayAddresses(std::string_view body);

// The page's video ids, in page order and without repeats (letter case ignored): first every
// "'wxv_" id, then every "&vid=" value. A value ends where an id cannot go on: at "&", a quote, a
// blank or a tag.
StringList CollectVideoIds(std::string_view text);

}  // namespace tovrin
