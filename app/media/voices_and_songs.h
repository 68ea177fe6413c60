#pragma once

// Voice clips recorded in WeChat, and songs embedded from QQ Music and Kugou.

#include <string_view>

#include "media/media_context.h"

namespace tovrin {

// Queues every voice clip of the page that has a name and a file id; true when the page holds a
// voice block at all.
bool QueueVoiceClips(const MediaContext& context, std::string_view pageHtml);

// The play address in a song service's answer (QQ Music: type 1, Kugou: type 2), or empty text.
std::string ReadSongPlayAddress(std::string_view answer, int type);

// Asks the article host for the play address of every QQ Music (type 1) and Kugou (type 2) song
// of the page and queues it. A failing request ends it, saying why.
Status QueueSongs(const MediaContext& context, std::string_view pageHtml);

}  // namespace tovrin
